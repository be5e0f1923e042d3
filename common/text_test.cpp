/*
 * Runs the text helpers over small tables of input and expected output. The tests of spaces and
 * line ends put each row through a std::string and through a character buffer, so both forms are
 * held to the same answers. Rows are chosen at the edges: empty texts, texts of spaces only, and
 * digit counts around a multiple of three.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both members point to literals, so a test copies the input before it edits it in place.
struct Case {
  const char* in;
  const char* out;
};

}  // namespace

TEST(Text, FindSubstr) {
  EXPECT_EQ(find_substr(2, "abcabc", "abc"), 3);
  EXPECT_EQ(find_substr(0, "abcabc", "abc"), 0);
  EXPECT_EQ(find_substr(0, "abc", ""), -1);
  EXPECT_EQ(find_substr(2, "abcd", "cde"), -1);   // longer than the rest
  EXPECT_EQ(find_substr(0, "ABC", "abc"), -1);    // case matters
  EXPECT_EQ(find_substr(9, "abc", "a"), -1);      // start past the end
  // A start equal to the length passes the start check, but no bytes are left for the pattern.
  EXPECT_EQ(find_substr(3, "abc", "a"), -1);
}

TEST(Text, CaseCoversAsciiLettersOnly) {
  // '@' and '[' lie just outside 'A' to 'Z' and '{' just after 'z', so a range that is off by one
  // shows up here.
  std::string s = "aZ09 \x84\xe1{}@[";
  upper_string(s);
  EXPECT_EQ(s, "AZ09 \x84\xe1{}@[");
  lower_string(s);
  EXPECT_EQ(s, "az09 \x84\xe1{}@[");
  char buf[] = "mixed Case";
  upper_string(buf);
  EXPECT_STREQ(buf, "MIXED CASE");
}

TEST(Text, SpaceRoutines) {
  const Case squeeze[] = {{" a  b ", "a b"}, {"", ""}, {"   ", ""}, {"a", "a"},
                          {"  x   y  ", "x y"}, {"ab", "ab"}};
  for (const Case& c : squeeze) {
    std::string s = c.in;
    squeeze_spaces(s);
    EXPECT_EQ(s, c.out) << '"' << c.in << '"';
    char buf[32];
    // The buffer must hold the longest row and its NUL; a longer row needs a larger buffer.
    std::strcpy(buf, c.in);
    trim_spaces(buf);
    EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
  }
  // There are two pairs, and only the first may shrink.
  std::string once = "a  b  c";
  squeeze_once(once);
  EXPECT_EQ(once, "a b  c");
  char none[] = " a b ";
  remove_spaces(none);
  EXPECT_STREQ(none, "ab");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("    "));
  EXPECT_FALSE(is_blank("  .  "));
}

TEST(Text, CutEol) {
  // In the third row the CR is cut first, which leaves the ^Z at the end for the last search.
  const Case cases[] = {{"abc\r\n", "abc"}, {"a\nb\rc", "a"}, {"ab\x1a\r", "ab"},
                        {"plain", "plain"}, {"", ""}};
  for (const Case& c : cases) {
    std::string s = c.in;
    cut_eol(s);
    EXPECT_EQ(s, c.out);
    char buf[16];
    std::strcpy(buf, c.in);
    cut_eol(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(Text, AddCommas) {
  // "x123456" has a digit count that divides by three, the case where a comma could wrongly follow
  // the "x".
  const Case cases[] = {
      {"Total: 1234567", "Total: 1,234,567"},
      {"x123", "x123"},
      {"x1234", "x1,234"},
      {"x123456", "x123,456"},
      {"no digits", "no digits"},
      {"12 apples", "12 apples"},  // the digits must end the text
      {"1234", "1,234"},           // a bare number: nothing before it is touched
      {"7", "7"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    add_commas(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(Text, OrdinalSuffix) {
  // With 1011 the comma falls before "011", so the digit before the last is still '1' and gives
  // "th"; with 1001 it is '0', which gives "st".
  const Case cases[] = {
      {"You are the 1", "You are the 1st"},     {"You are the 12", "You are the 12th"},
      {"You are the 22", "You are the 22nd"},   {"You are the 1011", "You are the 1,011th"},
      {"You are the 3", "You are the 3rd"},     {"You are the 112", "You are the 112th"},
      {"You are the 1001", "You are the 1,001st"}, {"You are the 4", "You are the 4th"},
      {"You are the ", "You are the "},         {"", ""},
      {"11", "11th"},                           {"1", "1st"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    ordinal_suffix(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// A final '/' counts as a separator too, so no backslash is added after it.
TEST(DirFile, AddsABackslashOnlyWhenMissing) {
  EXPECT_EQ(dir_file("C:\\BBS", "user.dat"), "C:\\BBS\\user.dat");
  EXPECT_EQ(dir_file("C:\\BBS\\", "user.dat"), "C:\\BBS\\user.dat");
  EXPECT_EQ(dir_file("/srv/bbs/", "user.dat"), "/srv/bbs/user.dat");
  EXPECT_EQ(dir_file("", "user.dat"), "user.dat");
}
