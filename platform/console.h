#pragma once
// The program's console: one screen of character cells and the
// keyboard.  The screen is a cell buffer (ScreenModel) that is drawn to
// the terminal, when there is one, with ANSI sequences (changed cells
// only, CP437 shown as UTF-8).  While the console is open, everything the
// program writes to its standard output and error lands in the buffer
// too, so what is read back is what the operator sees.  Without a
// terminal the buffer is kept all the same and can be inspected.
//
// Rows and columns are 0-based, as the video services count them.
// Every function is safe to call from any thread, and before
// console_open (then nothing is drawn or captured).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_screen.h"
#include "platform/rc.h"

namespace platform {

struct ConsoleOptions {
  int rows = 25;
  int cols = 80;
  bool capture_std = true;    // route standard output and error into the screen
  bool use_terminal = true;   // draw when standard output is a terminal
  bool echo_headless = true;  // without a terminal, pass captured output on unchanged
  bool read_stdin = true;     // take keys from standard input
};

// Cursor shape as the video services describe it: scan lines start and
// end of a 16-line cell, attr -1 hidden, 0 visible.
struct CursorType {
  int start = 14;
  int end = 15;
  int width = 1;
  int attr = 0;
};

// A key as the keyboard service reports it: the character, and the scan
// code of the key; extended keys (arrows, function keys, Home, End,
// PgUp, PgDn, Ins, Del) have character 0.
struct KeyInfo {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool operator==(const KeyInfo&) const = default;
};

// Scan codes of the extended keys.
inline constexpr std::uint8_t SCAN_F1 = 59, SCAN_F10 = 68, SCAN_HOME = 71, SCAN_UP = 72,
                              SCAN_PGUP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77, SCAN_END = 79,
                              SCAN_DOWN = 80, SCAN_PGDN = 81, SCAN_INS = 82, SCAN_DEL = 83,
                              SCAN_F11 = 133, SCAN_F12 = 134;

// Takes the screen: resizes the buffer (kept when the size is the same),
// sets the terminal to raw mode, starts capturing standard output and
// error, and installs the handlers that give the terminal back on every
// exit path (normal exit, fatal signal).  A second open is ignored.
void console_open(const ConsoleOptions& opts = {});
// Gives the terminal and the standard streams back: the terminal leaves
// the alternate screen the console draws on, so what the shell showed
// comes back.  The buffer stays readable.  Also run at exit.
void console_close();
// As console_close, for a program that draws on the terminal meanwhile
// (a session in the foreground): the terminal stays on the alternate
// screen until console_open takes it again or console_close ends it.
void console_lend();
[[nodiscard]] bool console_is_open();
[[nodiscard]] bool console_has_terminal();
// The terminal's size (rows, columns); false without a terminal or when
// it cannot be had.  A terminal smaller than the screen shows its top
// left part; a SIGWINCH is taken in here and by every drawing call.
[[nodiscard]] bool console_terminal_size(int& rows, int& cols);
// Takes what was written to the standard streams into the buffer and
// draws.  The other calls do this themselves.
void console_flush();

// Video.
void vio_get_mode(int& rows, int& cols);
void vio_get_cur_pos(int& row, int& col);
[[nodiscard]] rc_t vio_set_cur_pos(int row, int col);  // ERROR_INVALID_PARAMETER off screen
void vio_get_cur_type(CursorType& type);
void vio_set_cur_type(const CursorType& type);
// Writes bytes at the cursor, interpreting control characters and
// ANSI sequences; the cursor moves on.
void vio_wrt_tty(std::string_view bytes);
// Writes `count` copies of a cell from (row, col), on along the rows,
// stopping at the end of the screen.  The cursor does not move.
void vio_wrt_n_cell(Cell cell, int count, int row, int col);
// Writes characters with one attribute from (row, col), as above.
void vio_wrt_char_str_att(std::string_view text, int row, int col, std::uint8_t attr);
[[nodiscard]] Cell vio_read_cell(int row, int col);
// `count` cells from (row, col), on along the rows.
[[nodiscard]] std::vector<Cell> vio_read_cell_str(int row, int col, int count);
void vio_scroll_up(int top, int left, int bottom, int right, int lines, Cell fill);
void vio_scroll_dn(int top, int left, int bottom, int right, int lines, Cell fill);
// The border (overscan) colour: kept, a terminal has none to show.
void vio_set_border(std::uint8_t colour);
[[nodiscard]] std::uint8_t vio_border();
// A tone: the terminal's bell.  The duration is not waited for.
void dos_beep(int hertz, int ms);
// Tones given so far (bells written by tty writes included).
[[nodiscard]] int console_beeps();

// Reading the screen back.
[[nodiscard]] ScreenModel console_snapshot();
[[nodiscard]] std::string console_row_text(int row);  // CP437 bytes, full width

// Keyboard.  kbd_char_in with wait blocks until a key comes, or until a
// stop is requested (console_signals.h) or input has ended; then false.
[[nodiscard]] bool kbd_char_in(KeyInfo& key, bool wait);
[[nodiscard]] bool kbd_peek(KeyInfo& key);
// True once the keyboard's input (standard input) has reached its end
// and every key it gave has been taken: no key will come from it again.
[[nodiscard]] bool kbd_input_ended();
// Waits up to timeout_ms for a key (true) and returns at once when a
// stop is requested.
[[nodiscard]] bool kbd_wait(int timeout_ms);
// Queues keys as if typed: a decoded key, or terminal bytes.
void kbd_push(KeyInfo key);
void kbd_push_bytes(std::string_view bytes);

// Decodes terminal input bytes into keys.  Consumed bytes are removed
// from `bytes`; an incomplete sequence stays unless `at_end`, when a
// lone ESC is the Esc key.
void decode_keys(std::string& bytes, std::vector<KeyInfo>& keys, bool at_end);
// The scan code of the key that types an ASCII character.
[[nodiscard]] std::uint8_t scan_code_of(std::uint8_t ch);

}  // namespace platform
