/*
 * Checks line reading, value cutting and number reading on literal text, without a file on disk.
 * The line tests go through lines_of, which reads a string stream until read_startup_line answers
 * false. The other tests call the functions directly.
 */
#include "config/startup_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string line;
  while (read_startup_line(in, line)) out.push_back(line);
  return out;
}

}  // namespace

TEST(StartupText, LinesEndAtLfNulAndCtrlZAndAreCleaned) {
  using namespace std::string_literals;
  // The s suffix keeps the text behind the embedded NUL, and the split literal stops \x1a from
  // taking the E as another hex digit.
  EXPECT_EQ(lines_of("A:  x\r\n\tB:\t y  \nC: z\0D: w\x1a" "E: v"s),
            (std::vector<std::string>{"A: x", "B: y", "C: z", "D: w", "E: v"}));
  EXPECT_EQ(lines_of(""), std::vector<std::string>{});
  EXPECT_EQ(lines_of("\n\n"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(lines_of("LAST: no newline"), std::vector<std::string>{"LAST: no newline"});
}

TEST(StartupText, LongLineSplitsAfterHundredBytes) {
  // 10 + 90 bytes make exactly the 100 of one read, so the run of y has to start the next line.
  std::string first = "BBS_NAME: " + std::string(90, 'x');
  auto lines = lines_of(first + std::string(50, 'y') + "\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], std::string(50, 'y'));
  // A full line is only squeezed: its TAB stays.
  auto tab = lines_of(std::string(99, 'a') + "\t" + "rest");
  EXPECT_EQ(tab[0].back(), '\t');
}

TEST(StartupText, ValueAndForms) {
  EXPECT_EQ(value_of("BBS_NAME: One ; comment"), " One ");
  EXPECT_EQ(value_of("PROGRAM_DIR: C:\\BBS"), " C:\\BBS");
  EXPECT_EQ(value_of("no colon; here"), "no colon");
  EXPECT_EQ(blank_free(" a b  c "), "abc");
  EXPECT_EQ(squeeze("  a   b  "), "a b");
  EXPECT_EQ(lower_letter(" Yes"), 'y');
  EXPECT_EQ(upper_letter("n"), 'N');
  EXPECT_EQ(lower_letter(""), '\0');
}

TEST(StartupText, NumbersReadFromTheStart) {
  struct { const char* text; bool digits; long long value; } cases[] = {
      {"38400", true, 38400}, {"-12x", true, -12}, {"+7", true, 7}, {"x1", false, 0},
      {"", false, 0},         {"0042", true, 42},  {"99999999999999999999999", true, 1000000000000000000LL}};
  for (const auto& c : cases) {
    startup_number n = read_number(c.text);
    EXPECT_EQ(n.has_digits, c.digits) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }
  EXPECT_EQ(static_cast<std::uint8_t>(read_number("200").bits), 200);
  // 129 is 0x81; negated, its low byte is 0x7F, which is 127. The number itself lies one below the
  // int8 range.
  EXPECT_EQ(static_cast<std::int8_t>(read_number("-129").bits & 0xFF), 127);
}
