#pragma once
// The console window library: cursor, cells, scrolling, a current text
// colour, character and text output that wraps and scrolls, a beep and
// a one-line input field, over the platform console.  Coordinates are
// 1-based (row 1, column 1 is the top left corner).  A cell's attribute
// holds the background in the high four bits and the foreground in the
// low four, blink in the top bit.
#include <cstdint>
#include <string_view>

#include "platform/rc.h"

namespace conwin {

void cursor_on();
void cursor_off();
void get_cursor(int& row, int& col);
[[nodiscard]] platform::rc_t set_cursor(int row, int col);
[[nodiscard]] platform::rc_t set_border_color(int colour);
// Character in the low byte, scan code in the high byte; 0 when the
// program is being stopped and no key will come.
[[nodiscard]] std::uint16_t wait_key();
// One cell at the cursor; the cursor stays.
void put_cell(std::uint8_t ch, std::uint8_t attr);
[[nodiscard]] std::uint8_t read_cell_char(int row, int col);
[[nodiscard]] std::uint8_t read_cell_attr(int row, int col);
void scroll_up(int lines, int top, int left, int bottom, int right, std::uint8_t attr);
// Sets the current attribute and the border colour; foreground 16-31
// is the blinking form of 0-15.
void set_colors(int foreground, int background, int border);
[[nodiscard]] std::uint8_t current_attr();
// The library's state (the current attribute) back to its start, for
// tests that run many screens in one process.
void reset();
// Writes at the cursor in the current attribute and advances, wrapping
// at the last column and scrolling at the last row; BEL only beeps.
void put_screen_char(std::uint8_t c);
void put_screen_text(std::string_view text);
void beep();
// One-line input field of `width` cells at (row, column).  `buffer`
// must hold width + 1 bytes; it receives the field's cells, trailing
// blanks included.  Answers the ending key: Enter and Esc with their
// code in both bytes, F1, Up and Down as 0 with the scan code above.
[[nodiscard]] std::uint16_t input_field(char* buffer, int row, int column, int width);

}  // namespace conwin
