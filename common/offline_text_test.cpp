#include "common/offline_text.h"

#include <gtest/gtest.h>

#include "common/file_layer.h"
#include "common/file_test_support.h"

namespace {

struct Case {
  const char* in;
  const char* out;
};

using OfflineReadLine = TempDirTest;

}  // namespace

TEST(OfflineText, CleanLineAndCollapseBlanks) {
  for (const Case& c : std::initializer_list<Case>{
           {"ab\r\ncd", "ab"}, {"a\nb\rc", "a"}, {"\ta  b\t\x1a x", " a  b "}, {"", ""}}) {
    std::string s = c.in;
    clean_line(s);
    EXPECT_EQ(s, c.out) << "clean_line of \"" << c.in << "\"";
  }
  for (const Case& c : std::initializer_list<Case>{
           {"  a    b  c ", "a b c"}, {"   ", "   "}, {"", ""}, {"x", "x"}}) {
    std::string s = c.in;
    collapse_blanks(s);
    EXPECT_EQ(s, c.out) << "collapse_blanks of \"" << c.in << "\"";
  }
}

// Unlike the script lines, blanks stay as read: a packet's message text
// keeps its indentation and its spacing.
TEST_F(OfflineReadLine, LinesKeepTheirBlanksAndLongOnesComeInParts) {
  write("c.txt", std::string("a  b \0  x\t y\x1az\r\n  \r\nABCDEFG", 27));
  int h = open_to_read("c.txt");
  std::string line;
  EXPECT_EQ(read_offline_line(line, 4, h), 4u);
  EXPECT_EQ(line, "a  b");  // filled the limit: as it came
  EXPECT_EQ(read_offline_line(line, 40, h), 2u);
  EXPECT_EQ(line, " ");
  EXPECT_EQ(read_offline_line(line, 40, h), 7u);
  EXPECT_EQ(line, "  x  y");
  EXPECT_EQ(read_offline_line(line, 40, h), 3u);
  EXPECT_EQ(line, "z");
  EXPECT_EQ(read_offline_line(line, 40, h), 4u);
  EXPECT_EQ(line, "  ");
  EXPECT_EQ(read_offline_line(line, 5, h), 5u);
  EXPECT_EQ(line, "ABCDE");
  EXPECT_EQ(read_offline_line(line, 5, h), 2u);  // ended by the end of the file
  EXPECT_EQ(line, "FG");
  EXPECT_EQ(read_offline_line(line, 5, h), 0u);
  EXPECT_EQ(line, "");
  (void)close_file(h);
}
