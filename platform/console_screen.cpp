/*
 * Keeps a grid of character cells and replays terminal output into it. Written bytes pass one at a
 * time through a small state machine: text goes to put_char and line_feed, while an escape
 * sequence gathers its parameters in csi_ until a final byte lets run_csi act on them. Parser
 * state, cursor and current attribute outlive each call, so output may arrive in pieces. The
 * cursor stays inside the grid between calls, and erase_display, which indexes cells_ unchecked,
 * depends on that.
 */
#include "platform/console_screen.h"

#include <algorithm>

namespace platform {

namespace {
// ANSI colour number (30+n / 40+n) to the PC colour that shows it.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

// At least one row and column, so that cursor 0,0 exists and std::clamp in set_cursor gets a valid
// range. cells_ is sized from rows_ and cols_, which must stay declared before it.
ScreenModel::ScreenModel(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_ * cols_)) {}

// Off-screen reads give a default blank, so row_text of a bad row is a full width of spaces.
Cell ScreenModel::cell(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return {};
  return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

void ScreenModel::set_cell(int row, int col, Cell c) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  cells_[static_cast<std::size_t>(row * cols_ + col)] = c;
}

void ScreenModel::set_cursor(int row, int col) {
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::clamp(col, 0, cols_ - 1);
}

int ScreenModel::take_bells() {
  int n = bells_;
  bells_ = 0;
  return n;
}

std::string ScreenModel::row_text(int row) const {
  std::string s;
  for (int c = 0; c < cols_; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
  return s;
}

void ScreenModel::line_feed() {
  // The column is kept: LF alone goes straight down. A row scrolled in takes the current
  // attribute.
  if (row_ + 1 >= rows_) {
    scroll_up(0, 0, rows_ - 1, cols_ - 1, 1, Cell{' ', attr_});
    row_ = rows_ - 1;
  } else {
    ++row_;
  }
}

void ScreenModel::put_char(std::uint8_t c) {
  set_cell(row_, col_, Cell{c, attr_});
  if (++col_ >= cols_) {
    col_ = 0;
    line_feed();
  }
}

void ScreenModel::write_tty(std::string_view bytes) {
  for (char ch : bytes) {
    auto c = static_cast<std::uint8_t>(ch);
    switch (parse_) {
      case Parse::esc:
        if (c == '[') {
          parse_ = Parse::csi;
          csi_.clear();
        } else {
          // ESC 7 and 8 share one saved position with CSI s and u; the attribute is not saved.
          if (c == '7') { saved_row_ = row_; saved_col_ = col_; }
          if (c == '8') set_cursor(saved_row_, saved_col_);
          parse_ = Parse::text;
        }
        continue;
      case Parse::csi:
        if (c >= 0x40 && c <= 0x7E) {
          parse_ = Parse::text;
          run_csi(static_cast<char>(c));
        } else if (csi_.size() < 64) {
          csi_.push_back(static_cast<char>(c));
        }
        continue;
      case Parse::text:
        break;
    }
    switch (c) {
      case 0x1B: parse_ = Parse::esc; break;
      case '\r': col_ = 0; break;
      case '\n': line_feed(); break;
      case '\b': if (col_ > 0) --col_; break;
      // Moves without writing blanks: column 3 goes to 8, and column 75 of 80 stops at 79.
      case '\t': col_ = std::min((col_ / 8 + 1) * 8, cols_ - 1); break;
      case 0x07: ++bells_; break;
      default: put_char(c); break;
    }
  }
}

int ScreenModel::param(std::size_t i, int dflt) const {
  std::size_t start = 0;
  for (std::size_t k = 0; k < i; ++k) {
    start = csi_.find(';', start);
    if (start == std::string::npos) return dflt;
    ++start;
  }
  // An empty field yields dflt: in "5;;7", field 1 is empty and field 2 is 7. The cap keeps long
  // digit runs from overflowing.
  int v = 0;
  bool any = false;
  for (std::size_t p = start; p < csi_.size() && csi_[p] >= '0' && csi_[p] <= '9'; ++p) {
    v = std::min(v * 10 + (csi_[p] - '0'), 9999);
    any = true;
  }
  return any ? v : dflt;
}

void ScreenModel::run_csi(char final) {
  if (!csi_.empty() && (csi_[0] == '?' || csi_[0] == '>' || csi_[0] == '=')) return;
  // A count of 0 moves by one, like a missing one.
  int n = std::max(param(0, 1), 1);
  switch (final) {
    case 'A': set_cursor(row_ - n, col_); break;
    case 'B': set_cursor(row_ + n, col_); break;
    case 'C': set_cursor(row_, col_ + n); break;
    case 'D': set_cursor(row_, col_ - n); break;
    case 'E': set_cursor(row_ + n, 0); break;
    case 'F': set_cursor(row_ - n, 0); break;
    case 'G': set_cursor(row_, n - 1); break;
    case 'd': set_cursor(n - 1, col_); break;
    case 'H':
    case 'f': set_cursor(std::max(param(0, 1), 1) - 1, std::max(param(1, 1), 1) - 1); break;
    case 'J': erase_display(param(0, 0)); break;
    case 'K': erase_line(param(0, 0)); break;
    case 'm': run_sgr(); break;
    case 's': saved_row_ = row_; saved_col_ = col_; break;
    case 'u': set_cursor(saved_row_, saved_col_); break;
    default: break;
  }
}

void ScreenModel::run_sgr() {
  // An empty sequence still counts as one parameter, 0, which resets the colours.
  std::size_t count = std::count(csi_.begin(), csi_.end(), ';') + 1;
  for (std::size_t i = 0; i < count; ++i) {
    int p = param(i, 0);
    // Unpacked anew for each parameter, so they build on each other: from 7, "1;31" gives 15, then
    // 12. Reverse (7) swaps the colours but leaves the bright bit in place: 0x1E becomes 0x69.
    std::uint8_t fg = attr_ & 0x0F, bg = (attr_ >> 4) & 0x07, blink = attr_ & 0x80;
    if (p == 0) { fg = 7; bg = 0; blink = 0; }
    else if (p == 1) fg |= 8;
    else if (p == 22) fg &= 7;
    else if (p == 5) blink = 0x80;
    else if (p == 25) blink = 0;
    else if (p == 7) { std::uint8_t t = fg & 7; fg = (fg & 8) | bg; bg = t; }
    else if (p == 8) fg = (fg & 8) | bg;
    else if (p >= 30 && p <= 37) fg = (fg & 8) | kAnsiToPc[p - 30];
    else if (p == 39) fg = (fg & 8) | 7;
    else if (p >= 40 && p <= 47) bg = kAnsiToPc[p - 40];
    else if (p == 49) bg = 0;
    attr_ = static_cast<std::uint8_t>(blink | (bg << 4) | fg);
  }
}

void ScreenModel::erase_display(int mode) {
  Cell blank{' ', attr_};
  int from = 0, to = rows_ * cols_;  // cell indexes, half open
  int at = row_ * cols_ + col_;
  if (mode == 0) from = at;
  else if (mode == 1) to = at + 1;
  // Mode 1 includes the cursor's cell; modes other than 0 and 1 blank everything.
  for (int i = from; i < to; ++i) cells_[static_cast<std::size_t>(i)] = blank;
  if (mode == 2) set_cursor(0, 0);  // as the PC console does
}

void ScreenModel::erase_line(int mode) {
  Cell blank{' ', attr_};
  int from = mode == 0 ? col_ : 0;
  int to = mode == 1 ? col_ + 1 : cols_;
  for (int c = from; c < to; ++c) set_cell(row_, c, blank);
}

void ScreenModel::scroll_up(int top, int left, int bottom, int right, int n, Cell fill) {
  top = std::max(top, 0); left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1); right = std::min(right, cols_ - 1);
  if (top > bottom || left > right || n <= 0) return;
  // Top down, so each source row is read before it is overwritten. With rows 0 to 4 and n 2, rows
  // 0 to 2 take 2 to 4, and 3 and 4 are filled.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      set_cell(r, c, r + n <= bottom ? cell(r + n, c) : fill);
}

void ScreenModel::scroll_down(int top, int left, int bottom, int right, int n, Cell fill) {
  top = std::max(top, 0); left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1); right = std::min(right, cols_ - 1);
  if (top > bottom || left > right || n <= 0) return;
  // Bottom up for the same reason, as the sources now lie above.
  for (int r = bottom; r >= top; --r)
    for (int c = left; c <= right; ++c)
      set_cell(r, c, r - n >= top ? cell(r - n, c) : fill);
}

}  // namespace platform
