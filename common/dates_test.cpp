/*
 * Runs the date helpers on fixed texts and compares exact results. Where a function depends on
 * today, the tests call the overload that takes the date, so the outcome does not change with the
 * clock. The day count is also checked by converting a long run of numbers to dates and back.
 */
#include "common/dates.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* in;
  const char* out;
};

}  // namespace

TEST(Dates, NormDateCompletesTheYearFromToday) {
  // In "1.2/3" the dot decides, so it is day 1, month 2, and the 3 is ignored. "a/b/c" has no
  // digits: year 0 completes to 1990.
  const Case in_1995[] = {
      {"1/2/3", "01/02/1993"},      {"3.4", "04/03/1995"},     {"12/25/95", "12/25/1995"},
      {"25.12.1995", "12/25/1995"}, {"7/4", "07/04/1995"},     {"1.2/3", "02/01/1995"},
      {"1/2/123", "01/02/1123"},    {"12/25/1995xyz", "12/25/1995"},
      {"a/b/c", "00/00/1990"},
  };
  for (const Case& c : in_1995) {
    std::string s = c.in;
    norm_date(s, 1995);
    EXPECT_EQ(s, c.out) << c.in;
  }
  std::string s = "5/6/26";
  norm_date(s, 2026);
  EXPECT_EQ(s, "05/06/2026");
}

TEST(Dates, ValidDate) {
  const char* good[] = {"02/29/2000", "12/31/1995", "1/1/1000", "02/28/1900", "29.2.2024"};
  // "99/99/99999" is first cut to ten characters and so has the right shape; it fails on month 99.
  const char* bad[] = {"02/29/1900", "02/29/1995", "4/31/1995", "13/01/1995", "00/10/1995",
                       "01/00/1995", "12251995",   "1/2/3/4",   "1.2.3.4",    "",
                       "99/99/99999", "01/32/1995"};
  for (const char* g : good) {
    std::string s = g;
    EXPECT_TRUE(valid_date(s, 1995)) << g;
  }
  for (const char* b : bad) {
    std::string s = b;
    EXPECT_FALSE(valid_date(s, 1995)) << b;
  }
  std::string s = "4/31/1995";
  EXPECT_FALSE(valid_date(s, 1995));
  EXPECT_EQ(s, "04/31/1995");  // normalised on the way
}

TEST(Dates, DateToUser) {
  EXPECT_EQ(date_to_user("12/25/1995", 'E'), "25.12.1995");
  EXPECT_EQ(date_to_user("12/25/1995", 'e'), "25.12.1995");
  EXPECT_EQ(date_to_user("25.12.1995", 'U'), "12/25/1995");
  EXPECT_EQ(date_to_user("12/25/1995", 'U'), "12/25/1995");
  EXPECT_EQ(date_to_user("25.12.1995", 'E'), "25.12.1995");
  EXPECT_EQ(date_to_user("", 'E'), "");
  EXPECT_EQ(date_to_user(" unknown", 'U'), " unknown");
  // The explicit length of 13 carries the NUL and the "zz" into the view; a plain literal would
  // stop at the NUL.
  EXPECT_EQ(date_to_user(std::string_view("12/25/1995\0zz", 13), 'E'), "25.12.1995");
  EXPECT_EQ(date_to_user("12/25/19951234", 'U'), "12/25/1995");
}

TEST(Dates, WeekOfYear) {
  EXPECT_EQ(week_of_year("01/01/1995"), 1);
  EXPECT_EQ(week_of_year("01/07/1995"), 1);
  EXPECT_EQ(week_of_year("01/08/1995"), 2);
  // 12/31 is day 364 counted from 0, and 364 / 7 + 1 = 53.
  EXPECT_EQ(week_of_year("12/31/1995"), 53);
  EXPECT_EQ(week_of_year("12/31/2000"), 53);
  EXPECT_EQ(week_of_year("13/01/1995"), 1);
  EXPECT_EQ(week_of_year("03/01/2000"), 9);  // day 60 of a leap year
}

TEST(Dates, DayCountAndBack) {
  EXPECT_EQ(day_count("01/01/1900"), 1);
  EXPECT_EQ(day_count("03/01/1900"), 61);
  EXPECT_EQ(day_count("\"01/01/1900\""), 1);
  EXPECT_EQ(day_count("1/1/1900"), 0);
  EXPECT_EQ(day_count(""), 0);
  EXPECT_EQ(day_count_date(1), "01/01/1900");
  EXPECT_EQ(day_count_date(0), "01/01/1900");
  EXPECT_EQ(day_count_date(-5), "01/01/1900");
  EXPECT_EQ(day_count_date(61), "03/01/1900");
  // A day valid_date rejects, but part of this calendar, where 1900 is a leap year.
  EXPECT_EQ(day_count_date(60), "02/29/1900");
  // Every day of two centuries converts into itself.
  for (std::int32_t n = 1; n < 200 * 366; n += 1) {
    // The run reaches into 2100, past the February 29 that this calendar gives that year too.
    std::string d = day_count_date(n);
    ASSERT_EQ(day_count(d), n) << d;
  }
}

TEST(Dates, AgeOf) {
  EXPECT_EQ(age_of("12/25/1970", 1995, 12, 24), 24);
  EXPECT_EQ(age_of("12/25/1970", 1995, 12, 25), 25);
  EXPECT_EQ(age_of("02/29/1980", 1995, 3, 1), 15);
  // The difference is -5 and is raised to 0.
  EXPECT_EQ(age_of("01/01/2000", 1995, 1, 1), 0);  // not born yet
  EXPECT_EQ(age_of("", 1995, 1, 1), 0);
  EXPECT_EQ(age_of("1/1/1970", 1995, 1, 1), 0);
}

TEST(Dates, PackedFileDateAndTime) {
  int m = 0, d = 0, y = 0;
  // Packs 1995 as 15 years after 1980, then month 12 and day 25.
  file_date_parts(static_cast<std::uint16_t>((15 << 9) | (12 << 5) | 25), m, d, y);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 25);
  EXPECT_EQ(y, 1995);
  int h = 0, mi = 0, s2 = 0;
  file_time_parts(static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29), h, mi, s2);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(s2, 29);  // two-second steps, not doubled
}
