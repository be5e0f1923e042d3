/*
 * Checks the console from both ends: terminal bytes that become PC key codes and a queue of pushed
 * keys, then a screen kept in memory that is written to and read back. The decoder works on a byte
 * buffer which it consumes as it recognises keys, leaving an unfinished sequence in place. The
 * screen tests run without a terminal, and their expectations build on earlier calls in the same
 * test, so the order of the calls matters.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

namespace {

using platform::KeyInfo;

TEST(ConsoleKeys, TerminalSequencesDecodeToPcKeys) {
  struct Row { std::string bytes; std::vector<KeyInfo> keys; };
  // Each key is a character and a scan code; arrow and function keys have character 0. The number
  // after a semicolon is the modifier: ESC[D is Left, 75, while ESC[1;5D is Ctrl-Left, 115. The
  // two UTF-8 bytes of the last row make one key, 0x82 in code page 437, with scan code 0.
  const Row rows[] = {
      {"a", {{'a', 30}}},
      {"Q1 ", {{'Q', 16}, {'1', 2}, {' ', 57}}},
      {"\r", {{13, 28}}},
      {"\x7f", {{8, 14}}},
      {"\x01", {{1, 30}}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"\x1bOA\x1bOH\x1bOF", {{0, 72}, {0, 71}, {0, 79}}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {{0, 71}, {0, 79}, {0, 71}, {0, 79}}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{0, 82}, {0, 83}, {0, 73}, {0, 81}}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~", {{0, 59}, {0, 62}, {0, 63}, {0, 68}, {0, 134}}},
      {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F", {{0, 115}, {0, 116}, {0, 119}, {0, 117}}},
      {"\x1b[1;2P\x1b[15;5~\x1b[21;3~\x1b[1;2A", {{0, 84}, {0, 98}, {0, 113}, {0, 72}}},
      {"\xc3\xa9", {{0x82, 0}}},
  };
  for (const Row& r : rows) {
    std::string b = r.bytes;
    std::vector<KeyInfo> got;
    platform::decode_keys(b, got, false);
    EXPECT_EQ(got, r.keys) << r.bytes;
    EXPECT_TRUE(b.empty());
  }
}

TEST(ConsoleKeys, LoneEscapeWaitsForTheRestUnlessInputEnded) {
  std::string b = "\x1b";
  std::vector<KeyInfo> got;
  platform::decode_keys(b, got, false);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(b, "\x1b");
  b += "[";
  platform::decode_keys(b, got, false);
  EXPECT_TRUE(got.empty());
  b += "D";
  platform::decode_keys(b, got, false);
  EXPECT_EQ(got, (std::vector<KeyInfo>{{0, 75}}));
  // The same single byte, now with the last argument true, is the Esc key itself.
  b.assign(1, '\x1b');
  got.clear();
  platform::decode_keys(b, got, true);
  EXPECT_EQ(got, (std::vector<KeyInfo>{{27, 1}}));
}

TEST(ConsoleKeys, PushedKeysComeInOrderAndPeekLeavesThem) {
  platform::kbd_push({'x', 45});
  platform::kbd_push_bytes("\x1b[A");
  KeyInfo k;
  ASSERT_TRUE(platform::kbd_peek(k));
  EXPECT_EQ(k, (KeyInfo{'x', 45}));
  ASSERT_TRUE(platform::kbd_char_in(k, false));
  EXPECT_EQ(k, (KeyInfo{'x', 45}));
  // The arrow is still queued, so even a wait of 0 succeeds; once it is taken, the wait of 30
  // below finds nothing.
  ASSERT_TRUE(platform::kbd_wait(0));
  ASSERT_TRUE(platform::kbd_char_in(k, true));
  EXPECT_EQ(k, (KeyInfo{0, 72}));
  EXPECT_FALSE(platform::kbd_char_in(k, false));
  EXPECT_FALSE(platform::kbd_wait(30));
}

// Without a terminal the screen is still kept, and what the program
// writes to its standard streams lands in it in order with the direct
// writes.
TEST(ConsoleHeadless, StandardStreamsWriteIntoTheScreen) {
  platform::ConsoleOptions o;
  o.echo_headless = false;
  o.read_stdin = false;
  platform::console_open(o);
  EXPECT_FALSE(platform::console_has_terminal());
  ASSERT_EQ(platform::vio_set_cur_pos(2, 0), platform::NO_ERROR);
  std::printf("printf \x1b[1;31mred");
  std::fputs("\r\nstderr", stderr);
  std::cout << " cout" << std::flush;
  ASSERT_EQ(platform::vio_set_cur_pos(10, 5), platform::NO_ERROR);
  platform::vio_wrt_tty("direct");
  platform::console_close();
  EXPECT_EQ(platform::console_row_text(2).substr(0, 10), "printf red");
  // Column 7 is the r of "red", after the seven characters of "printf "; red with the bold bit is
  // 0x04 + 0x08 = 0x0C.
  EXPECT_EQ(platform::vio_read_cell(2, 7).attr, 0x0C);
  EXPECT_EQ(platform::console_row_text(3).substr(0, 11), "stderr cout");
  EXPECT_EQ(platform::console_row_text(10).substr(5, 6), "direct");
  std::printf("after close\n");  // goes to the real stdout again
  std::fflush(stdout);
  EXPECT_EQ(platform::console_row_text(11), std::string(80, ' '));
}

TEST(ConsoleHeadless, CellWritesReadsAndScrolls) {
  platform::vio_wrt_n_cell({'#', 0x1E}, 3, 0, 78);  // runs on into the next row
  EXPECT_EQ(platform::vio_read_cell(0, 79), (platform::Cell{'#', 0x1E}));
  EXPECT_EQ(platform::vio_read_cell(1, 0), (platform::Cell{'#', 0x1E}));
  platform::vio_wrt_char_str_att("abc", 5, 0, 0x70);
  auto cells = platform::vio_read_cell_str(5, 0, 3);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[2], (platform::Cell{'c', 0x70}));
  // Up 5 brings row 5 to row 0; down 2 then takes it to row 2 and fills rows 0 and 1 with
  // attribute 0x17.
  platform::vio_scroll_up(0, 0, 24, 79, 5, {' ', 0x07});
  EXPECT_EQ(platform::vio_read_cell(0, 0), (platform::Cell{'a', 0x70}));
  platform::vio_scroll_dn(0, 0, 24, 79, 2, {' ', 0x17});
  EXPECT_EQ(platform::vio_read_cell(2, 1), (platform::Cell{'b', 0x70}));
  EXPECT_EQ(platform::vio_read_cell(1, 1), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(platform::vio_set_cur_pos(25, 0), platform::ERROR_INVALID_PARAMETER);
}

}  // namespace
