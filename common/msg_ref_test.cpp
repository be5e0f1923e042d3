#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg_ref.h"

namespace {

platform::DateTime at(int year, int month, int day, int hour, int minute, int second) {
  platform::DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

TEST(MsgRef, FormatTable) {
  struct row {
    char letter;
    platform::DateTime t;
    const char* ref;
  };
  const std::vector<row> rows = {
      {'A', at(1995, 12, 31, 23, 59, 59), "AC1F0F59.F3B"},
      {'a', at(1995, 12, 31, 23, 59, 59), "AC1F0F59.F3B"},  // the letter upper-cased
      {'A', at(1996, 1, 1, 0, 0, 0), "A1011000.000"},       // the tick after it
      {'B', at(2026, 1, 5, 0, 0, 7), "B1052E00.007"},       // minute 000, second 07
      {'Z', at(2035, 6, 15, 12, 34, 56), "Z60F372F.238"},   // year part 37
      {'C', at(2026, 3, 14, 23, 59, 59), "C30E2E59.F3B"},
      {'C', at(2026, 3, 15, 0, 0, 0), "C30F2E00.000"},
      {'D', at(1980, 10, 9, 1, 2, 3), "DA090003.E03"},
  };
  for (const row& r : rows) EXPECT_EQ(format_refnum(r.letter, r.t), r.ref) << r.ref;
}

TEST(MsgRef, OrderTable) {
  struct row {
    const char* msg;
    const char* marker;
    bool newer;
  };
  const std::vector<row> rows = {
      {"A1011000.000", "AC1F0F59.F3B", true},   // a year end: the new year wins over month 12
      {"AC1F0F59.F3B", "A1011000.000", false},
      {"C30F2E00.000", "C30E2E59.F3B", true},   // across midnight
      {"C30E2E59.F3B", "C30F2E00.000", false},
      {"B1052E00.007", "B1052E00.007", false},  // equal to its marker: not new
      {"B1052E00.008", "B1052E00.007", true},   // one second later
      {"Z1052E00.008", "A1052E00.009", false},  // the letter does not count
      {"A1052E01.000", "A1052E00.03B", true},   // minute before second
      {"A1052E00.007", "00000000.000", true},   // a fresh marker
      {"A1052E00.007", "", true},
  };
  for (const row& r : rows) EXPECT_EQ(ref_newer(r.msg, r.marker), r.newer) << r.msg << " vs " << r.marker;
}

TEST(MsgRef, HexvalTable) {
  struct row {
    const char* text;
    unsigned value;
    const char* after;
  };
  const std::vector<row> rows = {
      {"0A", 10, "0A"}, {"", 0, ""},          {"1G", 16, "1G"},         {"ff", 255, "FF"},
      {"F3B", 3899, "F3B"}, {"FFFF", 65535, "FFFF"}, {"10000", 0, "10000"},  // 16 bits wide
      {"1.2", 258, "1.2"},  // '.' counts 0 but holds its place
  };
  for (const row& r : rows) {
    std::string text = r.text;
    EXPECT_EQ(hexval(text), r.value) << r.text;
    EXPECT_EQ(text, r.after);
  }
}

TEST(MsgRef, FormsAndLastLogonMarker) {
  EXPECT_EQ(ref_shown_form("ac1f0f59.f3b"), "AC1F0F59F3B");
  EXPECT_EQ(ref_file_form("ac1f0f59f3b"), "AC1F0F59.F3B");
  EXPECT_EQ(ref_file_form("AC1F0F59.F3B"), "AC1F0F59.F3B");
  EXPECT_EQ(ref_file_form("short"), "SHORT");
  EXPECT_EQ(last_logon_ref("03/14/2026", "09:05"), "?30E2E22.100");
  // A message of the minute of the last call is newer only from its first second on.
  EXPECT_FALSE(ref_newer("A30E2E22.100", last_logon_ref("03/14/2026", "09:05")));
  EXPECT_TRUE(ref_newer("A30E2E22.101", last_logon_ref("03/14/2026", "09:05")));
  // A record that never called: every message is new.
  EXPECT_TRUE(ref_newer("A1011000.001", last_logon_ref("", "")));
}

TEST(MsgRef, MakerNeverGivesTheSameRefTwiceAndNeverWaits) {
  std::vector<platform::DateTime> ticks = {at(2026, 3, 14, 23, 59, 59), at(2026, 3, 14, 23, 59, 59),
                                           at(2026, 3, 14, 23, 59, 58), at(2026, 3, 15, 0, 0, 5)};
  std::size_t next = 0;
  ref_maker refs([&] { return ticks[std::min(next++, ticks.size() - 1)]; });
  EXPECT_EQ(refs.make('a'), "A30E2E59.F3B");
  // The same second again, or a clock gone back: the next second at once,
  // across midnight.
  EXPECT_EQ(refs.make('a'), "A30F2E00.000");
  EXPECT_EQ(refs.make('B'), "B30F2E00.001");
  EXPECT_EQ(refs.previous(), "B30F2E00.001");
  // A clock ahead again is taken as it is.
  EXPECT_EQ(refs.make('A'), "A30F2E00.005");
  // After a name someone else took: the second after it, or later.
  EXPECT_EQ(refs.make_after('A', "A30F2E00.009"), "A30F2E00.00A");
  EXPECT_EQ(refs.make_after('A', "A30F2E00.001"), "A30F2E00.00B");
  // The last second of a leap year moves on into the next year.
  ref_maker year_end([] { return at(2028, 12, 31, 23, 59, 59); });
  EXPECT_EQ(year_end.make('A'), format_refnum('A', at(2028, 12, 31, 23, 59, 59)));
  EXPECT_EQ(year_end.make('A'), format_refnum('A', at(2029, 1, 1, 0, 0, 0)));
  ref_maker leap([] { return at(2028, 2, 28, 23, 59, 59); });
  (void)leap.make('A');
  EXPECT_EQ(leap.make('A'), format_refnum('A', at(2028, 2, 29, 0, 0, 0)));
}

TEST(MsgRef, RealClockMakerGivesLaterRefs) {
  ref_maker refs;
  std::string first = refs.make('A');
  std::string second = refs.make('A');
  EXPECT_TRUE(ref_newer(second, first)) << first << " then " << second;
}

}  // namespace
