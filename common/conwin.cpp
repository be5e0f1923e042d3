/*
 * Draws text and edits a one-line field on the platform's zero-based console, converting from and
 * to the one-based positions its callers use. Text output runs through put_screen_char, which
 * colours with one attribute shared by the whole process. The input field keeps no text of its own
 * while editing: keys change screen cells, and the caller's buffer is filled from those cells when
 * an ending key arrives.
 */
#include "common/conwin.h"

#include <atomic>

#include "platform/console.h"
#include "platform/console_signals.h"

namespace conwin {

namespace {

// The library's state.
struct window_state {
  std::atomic<std::uint8_t> attr{7};  // the current attribute
};

window_state& window() {
  static window_state state;
  return state;
}

// Scan codes the input field knows.
constexpr int kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kLeft = 75, kRight = 77, kEnd = 79,
              kDown = 80, kIns = 82, kDel = 83;

platform::Cell cell_at(int row, int col) { return platform::vio_read_cell(row - 1, col - 1); }

void set_cell_at(int row, int col, platform::Cell c) {
  platform::vio_wrt_n_cell(c, 1, row - 1, col - 1);
}

void refusal_tone() { platform::dos_beep(440, 330); }

// Reads the answer off the screen, so text that stood in the field before editing counts too. A
// negative width copies nothing and puts the terminator at index 0.
void take_field(char* buffer, int row, int column, int width) {
  for (int k = 0; k < width; ++k) buffer[k] = static_cast<char>(read_cell_char(row, column + k));
  buffer[width < 0 ? 0 : width] = 0;
}

// Cells from..to-1 take the contents of their right neighbours; the
// last cell of the field becomes a blank.
void shift_left(int row, int from, int last) {
  // Goes left to right so that a cell is copied before it is overwritten: removing the b of "abcd"
  // gives "acd" and a blank.
  for (int k = from; k < last; ++k) set_cell_at(row, k, cell_at(row, k + 1));
  set_cell_at(row, last, platform::Cell{' ', cell_at(row, last).attr});
}

void shift_right(int row, int from, int last) {
  // Goes right to left for the same reason. The old contents of LAST are lost, so input_field
  // first checks that it is blank; FROM keeps its character until the caller writes over it.
  for (int k = last; k > from; --k) set_cell_at(row, k, cell_at(row, k - 1));
}

void show_insert_mode(bool insert) {
  platform::CursorType t;
  platform::vio_get_cur_type(t);
  // Insert mode gets the taller cursor: with an end line of 15 it starts at 11, otherwise at 14.
  t.start = t.end - (insert ? 4 : 1);
  t.attr = 0;
  platform::vio_set_cur_type(t);
}

}  // namespace

void cursor_on() {
  platform::CursorType t;
  platform::vio_get_cur_type(t);
  t.attr = 0;
  platform::vio_set_cur_type(t);
}

void cursor_off() {
  platform::CursorType t;
  platform::vio_get_cur_type(t);
  t.attr = -1;
  platform::vio_set_cur_type(t);
}

void get_cursor(int& row, int& col) {
  platform::vio_get_cur_pos(row, col);
  ++row;
  ++col;
}

platform::rc_t set_cursor(int row, int col) { return platform::vio_set_cur_pos(row - 1, col - 1); }

platform::rc_t set_border_color(int colour) {
  platform::vio_set_border(static_cast<std::uint8_t>(colour));
  return platform::NO_ERROR;
}

std::uint16_t wait_key() {
  platform::KeyInfo k;
  if (!platform::kbd_char_in(k, true)) return 0;
  // F1 has character 0 and scan code 59, so it comes out as 0x3B00.
  return static_cast<std::uint16_t>(k.ch | (k.scan << 8));
}

void put_cell(std::uint8_t ch, std::uint8_t attr) {
  int row, col;
  // This position is already zero-based and goes to the write unchanged.
  platform::vio_get_cur_pos(row, col);
  platform::vio_wrt_n_cell(platform::Cell{ch, attr}, 1, row, col);
}

std::uint8_t read_cell_char(int row, int col) { return cell_at(row, col).ch; }

std::uint8_t read_cell_attr(int row, int col) { return cell_at(row, col).attr; }

void scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t attr) {
  // Coordinates are cut to their low eight bits before the step to zero-based, so 257 counts as 1
  // and becomes 0.
  auto b8 = [](int v) { return static_cast<int>(static_cast<std::uint8_t>(v)); };
  platform::vio_scroll_up(b8(top) - 1, b8(left) - 1, b8(bottom) - 1, b8(right) - 1, lines,
                          platform::Cell{' ', attr});
}

void set_colors(int foreground, int background, int border) {
  // A foreground from 16 up carries 16 into the background part, so adding 7 makes 8 there, the
  // blink bit. Foreground 20 on background 1 gives 8 * 16 + 20 = 148, or 0x94.
  int a = foreground <= 15 ? background * 16 + foreground : ((background + 7) * 16 + foreground) % 256;
  window().attr = static_cast<std::uint8_t>(a);
  (void)set_border_color(border);
}

std::uint8_t current_attr() { return window().attr; }

void reset() { window().attr = 7; }

void put_screen_char(std::uint8_t c) {
  int rows, cols, row, col;
  platform::vio_get_mode(rows, cols);
  get_cursor(row, col);
  if (c == 7) {
    beep();
    return;
  }
  put_cell(c, window().attr);
  // After a write at row 25, column 80 of a 25 by 80 screen, the window scrolls one line and the
  // cursor ends at row 25, column 1.
  if (++col > cols) {
    col = 1;
    if (++row > rows) {
      scroll_up(1, 1, 1, rows, cols, window().attr);
      row = rows;
    }
  }
  (void)set_cursor(row, col);
}

void put_screen_text(std::string_view text) {
  for (char ch : text) put_screen_char(static_cast<std::uint8_t>(ch));
}

void beep() { platform::dos_beep(440, 333); }

std::uint16_t input_field(char* buffer, int row, int column, int width) {
  const int last = column + width - 1;
  (void)set_cursor(row, column);
  // Changes the shared attribute and does not put it back: after the field returns, output stays
  // bright white on black until the colours are set again.
  set_colors(15, 0, 0);
  buffer[0] = 0;
  bool insert = false;
  for (;;) {
    int r, c;
    get_cursor(r, c);
    // Typing into the last cell leaves the cursor just past the field. It is pulled back with a
    // beep, so the next character overwrites the last cell.
    if (c >= column + width) {
      beep();
      (void)set_cursor(row, last);
      get_cursor(r, c);
    }
    std::uint16_t key = wait_key();
    auto ch = static_cast<std::uint8_t>(key & 0xFF);
    int scan = key >> 8;
    // Without this a stopping program would loop here, since a key of 0 is otherwise ignored.
    if (key == 0 && platform::stop_requested()) ch = 27;  // no key will come: as Esc
    if (ch == 0 || ch == 224) {
      if (scan == kF1 || scan == kUp || scan == kDown) {
        take_field(buffer, row, column, width);
        return static_cast<std::uint16_t>(scan << 8);
      }
      if (scan == kHome) (void)set_cursor(row, column);
      else if (scan == kLeft && c > column) (void)set_cursor(row, c - 1);
      else if (scan == kRight && c < last) (void)set_cursor(row, c + 1);
      else if (scan == kEnd) (void)set_cursor(row, last);
      else if (scan == kIns) show_insert_mode(insert = !insert);
      else if (scan == kDel && c >= column && c <= last) shift_left(row, c, last);
      // F2-F10 and the shifted, control and alternate function keys
      // (kF1 < scan <= kF10, 84..113) and every other extended key: nothing.
      (void)kF10;
      continue;
    }
    if (ch == 8) {
      if (c > column) {
        shift_left(row, c - 1, last);
        (void)set_cursor(row, c - 1);
      }
      continue;
    }
    if (ch == 9 || ch == 10) continue;
    if (ch == 13 || ch == 27) {
      take_field(buffer, row, column, width);
      // The scan code is replaced by the character, so callers can compare with 0x0D0D or 0x1B1B.
      return static_cast<std::uint16_t>(ch | (ch << 8));
    }
    if (c < column || c > last) continue;
    if (!insert) {
      if (c >= 79) refusal_tone();
      else put_screen_char(ch);
    } else if (c >= 78 || width <= 0 || read_cell_char(row, last) != ' ') {
      refusal_tone();
    } else {
      // Makes room first; put_screen_char then fills the gap and moves the cursor on.
      shift_right(row, c, last);
      put_screen_char(ch);
    }
  }
}

}  // namespace conwin
