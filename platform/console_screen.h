#pragma once
// The cell buffer behind a program's screen: characters and attributes,
// a cursor, and the interpreter of the ANSI sequences that tty-style
// writes carry.  Pure data, no terminal: the console draws it, tests
// read it.  Rows and columns are 0-based here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  explicit ScreenModel(int rows = 25, int cols = 80);

  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int cols() const { return cols_; }

  [[nodiscard]] Cell cell(int row, int col) const;
  void set_cell(int row, int col, Cell c);

  [[nodiscard]] int cursor_row() const { return row_; }
  [[nodiscard]] int cursor_col() const { return col_; }
  // Clamped to the screen.
  void set_cursor(int row, int col);

  // The attribute tty writes use (changed by SGR sequences).
  [[nodiscard]] std::uint8_t tty_attr() const { return attr_; }
  void set_tty_attr(std::uint8_t a) { attr_ = a; }

  // Writes bytes as a terminal would: printable bytes at the cursor
  // (wrapping at once past the last column, scrolling at the bottom),
  // CR, LF, BS, TAB, BEL, and ESC [ sequences (cursor moves and
  // positions, erase, SGR colours, save and restore).  A sequence split
  // across calls is completed by the next call.
  void write_tty(std::string_view bytes);

  // Scroll the rectangle (inclusive, 0-based) by n lines, filling with
  // `fill`.  n larger than the height blanks the rectangle.
  void scroll_up(int top, int left, int bottom, int right, int n, Cell fill);
  void scroll_down(int top, int left, int bottom, int right, int n, Cell fill);

  // Bells met by write_tty since the last call.
  [[nodiscard]] int take_bells();

  // The characters of one row, as stored (CP437 bytes).
  [[nodiscard]] std::string row_text(int row) const;

 private:
  void put_char(std::uint8_t c);
  void line_feed();
  void run_csi(char final);
  void run_sgr();
  void erase_display(int mode);
  void erase_line(int mode);
  [[nodiscard]] int param(std::size_t i, int dflt) const;

  int rows_, cols_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  int saved_row_ = 0, saved_col_ = 0;
  std::uint8_t attr_ = 7;
  int bells_ = 0;
  enum class Parse { text, esc, csi } parse_ = Parse::text;
  std::string csi_;  // parameter bytes of the sequence being read
};

// The Unicode code point that shows a CP437 byte.
[[nodiscard]] char32_t cp437_to_unicode(std::uint8_t c);
// UTF-8 text of a CP437 byte.
[[nodiscard]] std::string cp437_to_utf8(std::uint8_t c);
// The CP437 byte that shows a code point, or '?' when none does.
[[nodiscard]] std::uint8_t unicode_to_cp437(char32_t u);

}  // namespace platform
