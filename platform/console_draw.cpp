#include "platform/console_draw.h"

#include <algorithm>

namespace platform {

namespace {
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A stand-in for a character a non-UTF-8 terminal cannot show.
char ascii_for(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  char32_t u = cp437_to_unicode(c);
  if (u == 0x2502 || u == 0x2551) return '|';
  if (u == 0x2500 || u == 0x2550) return '-';
  if (u >= 0x2500 && u < 0x2580) return '+';
  if (u >= 0x2580 && u < 0x25A0) return '#';
  return u == 0x20 ? ' ' : '?';
}

void move_to(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

std::string shape_sequence(const CursorType& t) {
  if (t.attr == -1) return "\x1b[?25l";
  // A tall cursor (insert mode) shows as a block, a low one as a line.
  bool block = t.end - t.start >= 3;
  return std::string("\x1b[?25h") + (block ? "\x1b[2 q" : "\x1b[4 q");
}
}  // namespace

std::string sgr_for_attr(std::uint8_t attr) {
  std::string s = "\x1b[0;";
  if (attr & 0x08) s += "1;";
  if (attr & 0x80) s += "5;";
  s.append("3").append(std::to_string(kPcToAnsi[attr & 7]));
  s.append(";4").append(std::to_string(kPcToAnsi[(attr >> 4) & 7])).append("m");
  return s;
}

std::string render_changes(const ScreenModel& screen, const CursorType& type,
                           TerminalView& view, bool utf8) {
  std::string out;
  const int rows = screen.rows(), cols = screen.cols();
  const auto total = static_cast<std::size_t>(rows * cols);
  if (view.cells.size() != total) {
    view.cells.assign(total, Cell{});
    view.valid = false;
  }
  if (!view.valid) out += "\x1b[0m\x1b[H\x1b[2J";
  int at_row = -1, at_col = -1;  // where the terminal's cursor is after our last char
  // A smaller terminal shows what fits; nothing wraps or scrolls.
  const int shown_rows = view.term_rows > 0 && view.term_rows < rows ? view.term_rows : rows;
  const int shown_cols = view.term_cols > 0 && view.term_cols < cols ? view.term_cols : cols;
  for (int r = 0; r < shown_rows; ++r) {
    for (int c = 0; c < shown_cols; ++c) {
      Cell cell = screen.cell(r, c);
      Cell& shown = view.cells[static_cast<std::size_t>(r * cols + c)];
      if (view.valid && shown == cell) continue;
      if (r != at_row || c != at_col) move_to(out, r, c);
      if (view.attr != cell.attr) {
        out += sgr_for_attr(cell.attr);
        view.attr = cell.attr;
      }
      if (utf8) out += cp437_to_utf8(cell.ch);
      else out.push_back(ascii_for(cell.ch));
      shown = cell;
      at_row = r;
      at_col = c + 1;
      if (at_col >= shown_cols) at_row = -1;  // the terminal's wrap state is unknown there
    }
  }
  view.valid = true;
  bool type_changed = !view.type_valid || view.type.attr != type.attr ||
                      view.type.start != type.start || view.type.end != type.end;
  if (!out.empty() || type_changed || view.cur_row != screen.cursor_row() ||
      view.cur_col != screen.cursor_col()) {
    move_to(out, std::min(screen.cursor_row(), shown_rows - 1), std::min(screen.cursor_col(), shown_cols - 1));
    view.cur_row = screen.cursor_row();
    view.cur_col = screen.cursor_col();
  }
  if (type_changed) {
    out += shape_sequence(type);
    view.type = type;
    view.type_valid = true;
  }
  return out;
}

std::string terminal_reset_sequence(int rows) {
  // The cursor below our screen first, for a terminal without an
  // alternate screen.
  return "\x1b[0m\x1b[?25h\x1b[0 q\x1b[" + std::to_string(rows) + ";1H\r\n\x1b[?1049l";
}

}  // namespace platform
