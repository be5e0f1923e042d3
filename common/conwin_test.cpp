/*
 * Runs the console library against the platform's own screen and key queue, then checks cells,
 * cursor, colours and beep counts. Keys are queued before input_field is called, because the call
 * returns only at an ending key. Screen, cursor and beep count carry over from one test to the
 * next, so the tests place the cursor themselves, blank what they rely on and compare beeps with a
 * count taken at the start.
 */
#include "common/conwin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/console.h"

namespace {

void type(std::string_view keys) {
  for (char ch : keys) platform::kbd_push({static_cast<std::uint8_t>(ch), platform::scan_code_of(static_cast<std::uint8_t>(ch))});
}
// Character 0 marks an extended key, which input_field then tells apart by its scan code.
void type_ext(std::uint8_t scan) { platform::kbd_push({0, scan}); }

TEST(ConWin, SetColorsGivesPcAttributes) {
  struct Row { int fg, bg; std::uint8_t attr; };
  // The last three rows are blinking forms: foreground 16 on background 0 gives 7 * 16 + 16 = 128,
  // or 0x80.
  for (Row r : {Row{15, 0, 0x0F}, Row{4, 1, 0x14}, Row{20, 1, 0x94}, Row{31, 7, 0xFF}, Row{16, 0, 0x80}}) {
    conwin::set_colors(r.fg, r.bg, 3);
    EXPECT_EQ(conwin::current_attr(), r.attr) << r.fg << "," << r.bg;
  }
  EXPECT_EQ(platform::vio_border(), 3);
}

TEST(ConWin, PutScreenCharWrapsScrollsAndBeepsOnBell) {
  platform::vio_wrt_tty("\033[2J");  // nothing of an earlier test scrolls up into row 1
  conwin::set_colors(2, 1, 0);
  ASSERT_EQ(conwin::set_cursor(1, 1), platform::NO_ERROR);
  conwin::put_screen_text("first");
  ASSERT_EQ(conwin::set_cursor(25, 80), platform::NO_ERROR);
  conwin::put_screen_char('Z');
  int row, col;
  conwin::get_cursor(row, col);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(col, 1);
  // Z was written at row 25 and the scroll it caused carried it up to row 24.
  EXPECT_EQ(conwin::read_cell_char(24, 80), 'Z');
  EXPECT_EQ(conwin::read_cell_attr(24, 80), 0x12);
  EXPECT_EQ(conwin::read_cell_char(1, 1), ' ');  // "first" scrolled away
  EXPECT_EQ(conwin::read_cell_attr(25, 1), 0x12);  // the new line in the current colour
  // The beep count runs on across tests, so just the difference is checked.
  int beeps = platform::console_beeps();
  conwin::put_screen_char(7);
  EXPECT_EQ(platform::console_beeps(), beeps + 1);
  conwin::get_cursor(row, col);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(conwin::read_cell_char(25, 1), ' ');
}

TEST(ConWin, CursorOnAndOffKeepTheShape) {
  conwin::cursor_off();
  platform::CursorType t;
  platform::vio_get_cur_type(t);
  EXPECT_EQ(t.attr, -1);
  conwin::cursor_on();
  platform::vio_get_cur_type(t);
  EXPECT_EQ(t.attr, 0);
  EXPECT_EQ(t.end, 15);
}

TEST(ConWinInputField, EnterAndEscReturnTheWholeField) {
  char buf[11];
  type("abc\r");
  EXPECT_EQ(conwin::input_field(buf, 19, 12, 10), 0x0D0D);
  EXPECT_EQ(std::string(buf), "abc       ");
  // The field's own colour is still the current one after it returns.
  EXPECT_EQ(conwin::current_attr(), 15);
  EXPECT_EQ(conwin::read_cell_attr(19, 12), 15);
  type("\x1b");
  EXPECT_EQ(conwin::input_field(buf, 19, 12, 10), 0x1B1B);
  EXPECT_EQ(std::string(buf), "abc       ");  // the field is not cleared, only the buffer set
}

TEST(ConWinInputField, TheFieldNeverGrows) {
  char buf[4];
  int beeps = platform::console_beeps();
  type("abcd\r");
  EXPECT_EQ(conwin::input_field(buf, 5, 10, 3), 0x0D0D);
  // The c fills the last cell and the cursor is pulled back with a beep; d then overwrites c and
  // causes the second beep.
  EXPECT_EQ(std::string(buf), "abd");
  EXPECT_EQ(conwin::read_cell_char(5, 13), ' ');
  EXPECT_EQ(platform::console_beeps(), beeps + 2);
}

TEST(ConWinInputField, EditingKeys) {
  // The keys are a function so that they are queued when their own case runs. Queued together, the
  // first field would meet the keys of later cases.
  struct Case { const char* name; std::function<void()> keys; const char* result; };
  const Case cases[] = {
      {"insert in the middle", [] { type("ac"); type_ext(platform::SCAN_LEFT); type_ext(platform::SCAN_INS); type("b\r"); }, "abc  "},
      {"insert refused when the last cell is used", [] { type("abcde"); type_ext(platform::SCAN_HOME); type_ext(platform::SCAN_INS); type("x\r"); }, "abcde"},
      {"overwrite after home", [] { type("abc"); type_ext(platform::SCAN_HOME); type("X\r"); }, "Xbc  "},
      {"delete under the cursor", [] { type("abcd"); type_ext(platform::SCAN_HOME); type_ext(platform::SCAN_RIGHT); type_ext(platform::SCAN_DEL); type("\r"); }, "acd  "},
      {"backspace", [] { type("abc\b\b"); type("Z\r"); }, "aZ   "},
      {"backspace at the start does nothing", [] { type("\b\bq\r"); }, "q    "},
      {"end then type", [] { type("ab"); type_ext(platform::SCAN_END); type("e\r"); }, "ab  e"},
      {"tab, line feed and bell write nothing", [] { type("a\t\n\x07" "b\r"); }, "ab   "},
      {"control characters are written", [] { type("\x01\r"); }, "\x01    "},
      {"function keys do nothing", [] { type("a"); type_ext(platform::SCAN_F1 + 1); type_ext(90); type("b\r"); }, "ab   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Blanks the five cells of the field, which input_field does not clear. These coordinates are
    // zero-based: row 9, column 19 here is row 10, column 20 below.
    platform::vio_wrt_n_cell({' ', 7}, 5, 9, 19);
    c.keys();
    char buf[6];
    EXPECT_EQ(conwin::input_field(buf, 10, 20, 5), 0x0D0D);
    EXPECT_EQ(std::string(buf, 5), c.result);
  }
}

TEST(ConWinInputField, F1UpAndDownEndWithTheScanCode) {
  char buf[6];
  for (std::uint8_t scan : {platform::SCAN_F1, platform::SCAN_UP, platform::SCAN_DOWN}) {
    type("hi");
    type_ext(scan);
    // The character byte is 0 and the scan code sits above it; the typed text is still handed
    // over.
    EXPECT_EQ(conwin::input_field(buf, 3, 1, 5), scan << 8);
    EXPECT_EQ(std::string(buf), "hi   ");
  }
}

TEST(ConWinInputField, NothingIsTypedIntoColumn79OrBeyond) {
  char buf[4];
  int beeps = platform::console_beeps();
  type("abc\r");
  EXPECT_EQ(conwin::input_field(buf, 7, 77, 3), 0x0D0D);
  // a and b go into columns 77 and 78. The c meets the cursor at column 79 and gets the refusal
  // tone, which is the one beep counted.
  EXPECT_EQ(std::string(buf), "ab ");
  EXPECT_EQ(platform::console_beeps(), beeps + 1);
}

}  // namespace
