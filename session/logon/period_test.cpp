/*
 * Checks the accounting through its public functions: a table of dates, period types and starting
 * counters is run through account_period, and the counters are compared afterwards. Separate tests
 * cover a day change in mid-call, the calendar helpers and the 32-bit limit. Each case starts from
 * a zeroed user record, so no result depends on an earlier one.
 */
#include "session/logon/period.h"

#include <gtest/gtest.h>

namespace {

struct period_case {
  const char* what;
  char type;
  std::int32_t daily;
  char prorate;
  period_day today;
  const char* lastcall;
  // Goes into TTL_CALLS; 1 makes the case a first call, which renews even on an unchanged date.
  std::uint32_t calls;
  std::int32_t remaining, period;  // before
  std::int32_t want_remaining, want_period;
};

}  // namespace

TEST(PeriodAccounting, TheTableOfPeriods) {
  const period_case cases[] = {
      {"weekly, first call of the week on a Wednesday", 'W', 60, 'n', {2026, 1, 7}, "12/30/2025", 5, 0, 0, 420, 420},
      {"the same, prorated", 'W', 60, 'y', {2026, 1, 7}, "12/30/2025", 5, 0, 0, 240, 240},
      {"Tuesday 30 December, prorated: one day left", 'W', 60, 'y', {2025, 12, 30}, "12/20/2025", 5, 0, 0, 60, 60},
      {"31 December gives nothing", 'W', 60, 'n', {2025, 12, 31}, "12/20/2025", 5, 9, 9, 0, 0},
      {"monthly in June", 'M', 10, 'n', {2026, 6, 3}, "05/30/2026", 5, 0, 0, 300, 300},
      {"February of a leap year", 'M', 10, 'n', {2028, 2, 10}, "01/30/2028", 5, 0, 0, 290, 290},
      {"prorated on 1 February", 'M', 10, 'y', {2028, 2, 1}, "01/30/2028", 5, 0, 0, 290, 290},
      {"prorated on 20 February", 'M', 10, 'y', {2028, 2, 20}, "01/30/2028", 5, 0, 0, 100, 100},
      {"yearly, prorated, 1 January", 'Y', 1, 'y', {2027, 1, 1}, "12/31/2026", 5, 0, 0, 365, 365},
      {"yearly, prorated, 31 December", 'Y', 1, 'y', {2027, 12, 31}, "06/01/2026", 5, 0, 0, 1, 1},
      {"yearly, a later day of the same year: unchanged", 'Y', 1, 'n', {2027, 3, 1}, "02/01/2027", 5, 5, 40, 5, 40},
      {"daily, a new day", 'D', 45, 'n', {2026, 3, 1}, "02/28/2026", 5, 3, 3, 45, 45},
      {"first call renews on the same day", 'D', 45, 'n', {2026, 3, 1}, "03/01/2026", 1, 3, 3, 45, 45},
      {"second call the same day: raised to the period's rest", 'D', 45, 'n', {2026, 3, 1}, "03/01/2026", 5, 5, 40, 40, 40},
      {"raised to the call's cap", 'D', 45, 'n', {2026, 3, 1}, "03/01/2026", 5, 5, 100, 60, 100},
      {"more than the cap stays", 'D', 45, 'n', {2026, 3, 1}, "03/01/2026", 5, 70, 100, 70, 100},
      {"the same week is raised", 'W', 60, 'n', {2026, 1, 9}, "01/08/2026", 5, 5, 100, 60, 100},
      {"a weekly allowance of 0", 'W', 0, 'n', {2026, 1, 7}, "12/30/2025", 5, 9, 9, 0, 0},
      {"a monthly allowance of 0", 'M', 0, 'y', {2026, 6, 3}, "05/30/2026", 5, 9, 9, 0, 0},
      {"another letter: nothing", 'X', 60, 'n', {2026, 1, 7}, "12/30/2025", 5, 5, 40, 5, 40},
  };
  for (const auto& c : cases) {
    user_rec u{};
    u.PERIODTYPE = c.type;
    u.DAILY_TIME = c.daily;
    u.DAILY_DL = 3;
    u.DAILY_K_DL = 100;
    u.TTL_CALLS = c.calls;
    u.REMAINING = c.remaining;
    u.REMAINING_PERIOD = c.period;
    // Starts above zero so that the check for 0 further down proves the renewal cleared it.
    u.DL_THIS_PERIOD = 2;
    // The cap is 60 in every row, which is why a REMAINING of 5 with 100 left in the period rises
    // to 60, while 70 stays.
    account_period(u, 0, c.today, c.lastcall, 60, c.prorate);
    EXPECT_EQ(+u.REMAINING, c.want_remaining) << c.what;
    EXPECT_EQ(+u.REMAINING_PERIOD, c.want_period) << c.what;
    // Downloads are checked only where the period's time changed, since a row that leaves it alone
    // keeps the old counters. Type D is left out because it copies the daily figures instead of
    // multiplying by days.
    if (c.want_period != c.period && c.type != 'D' && c.type != 'X') {
      // Mirrors the division in renew: 240 wanted at 60 a day is 4 days, so 12 downloads and 400 K
      // are expected. A daily time of 0 would divide by zero, hence the test.
      std::int32_t days = c.daily ? c.want_period / c.daily : 0;
      EXPECT_EQ(+u.PERIOD_DL, 3 * days) << c.what;
      EXPECT_EQ(+u.PERIOD_K_DL, 100 * days) << c.what;
      EXPECT_EQ(+u.DL_THIS_PERIOD, 0) << c.what;
    }
  }
}

TEST(PeriodAccounting, ANewDayDuringTheCallRenewsADailyPeriod) {
  user_rec u{};
  // The lower-case letter also shows that the type is matched without regard to case.
  u.PERIODTYPE = 'd';
  u.DAILY_TIME = 30;
  u.TTL_CALLS = 4;
  u.REMAINING = 2;
  u.REMAINING_PERIOD = 2;
  // Mode 1 renews even when the date matches the last call's.
  account_period(u, 1, {2026, 3, 2}, "03/02/2026", 60, 'n');
  EXPECT_EQ(+u.REMAINING_PERIOD, 30);
  EXPECT_EQ(+u.REMAINING, 30);
}

TEST(PeriodAccounting, DaysOfTheYearAndWeekdays) {
  EXPECT_EQ(period_day_of_year({2025, 12, 30}), 364);
  // 59 days before March, plus 1, plus the leap day make 61.
  EXPECT_EQ(period_day_of_year({2028, 3, 1}), 61);
  EXPECT_EQ(period_day_of_year({2000, 3, 1}), 60) << "2000 is not leap by this rule";
  EXPECT_EQ(period_day_of_year({2026, 13, 1}), 1);
  EXPECT_EQ(period_weekday({2026, 1, 7}), 3);  // Wednesday
  EXPECT_EQ(period_weekday({2025, 12, 30}), 2);
}

// 365 days of 10,000,000 are 3,650,000,000, above the 2,147,483,647 that fits, so the time is cut
// to the limit. Dividing that back gives 214 days, and 214 times 100,000,000 is cut in the same
// way.
TEST(PeriodAccounting, LargeAllowancesStayWithinTheRecordsCounters) {
  user_rec u{};
  u.PERIODTYPE = 'Y';
  u.DAILY_TIME = 10000000;
  u.DAILY_K_DL = 100000000;
  u.TTL_CALLS = 1;
  account_period(u, 0, {2026, 1, 1}, "", 60, 'n');
  EXPECT_EQ(+u.REMAINING_PERIOD, INT32_MAX);
  EXPECT_EQ(+u.PERIOD_K_DL, INT32_MAX);
}
