/*
 * Decides, once per call, how much time and how many downloads a caller has left. account_period
 * compares today's date with the text of the previous call's date and, when a new day, week, month
 * or year has begun, refills the counters in the user record, through renew for all but the daily
 * type. When the period is still the same it ends in raise, which can lift REMAINING but not lower
 * it. The user record is the only state, and its TTL_CALLS must already count the present call,
 * since the value 1 marks a first call.
 */
#include "session/logon/period.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "common/dates.h"
#include "common/text.h"

namespace {

constexpr int DAYS_BEFORE[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap(int y) { return y % 4 == 0 && y % 100 != 0; }

// A field that is too short or holds a non-digit reads as 0. An empty LASTCALL therefore gives
// year 0 and month 0, which match no real date, so a new period begins. The size test must come
// first, as substr throws when its start lies past the end.
int number_at(std::string_view s, std::size_t at, std::size_t len) {
  if (s.size() < at + len) return 0;
  int v = 0;
  for (char c : s.substr(at, len)) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string text_of(const period_day& d) {
  return str_printf("%02d/%02d/%04d", d.month % 100, d.day % 100, d.year % 10000);
}

std::int32_t divide(std::int32_t a, std::int32_t b) { return b == 0 ? 0 : a / b; }

// Products of allowances, kept inside the record's 32 bits.
std::int32_t times(std::int64_t a, std::int64_t b) {
  std::int64_t v = a * b;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// REMAINING becomes the larger of itself and the smaller of the call's
// cap and the period's rest (unsigned, as the record's counters are read).
void raise(user_rec& u, std::int16_t max_time_call) {
  // Widening through a signed type keeps the sign, so a negative cap turns into a huge unsigned
  // number and the period's rest becomes the limit.
  const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(max_time_call));
  const auto rem = static_cast<std::uint32_t>(u.REMAINING);
  const auto rp = static_cast<std::uint32_t>(u.REMAINING_PERIOD);
  if (c <= rem) return;
  if (c <= rp) u.REMAINING = static_cast<std::int32_t>(c);
  else if (rem < rp) u.REMAINING = static_cast<std::int32_t>(rp);
}

void renew(user_rec& u, std::int32_t rp) {
  u.REMAINING_PERIOD = rp;
  u.REMAINING = rp;
  // The days are worked back from the time granted, so downloads shrink with a prorated period:
  // 240 minutes at 60 a day are 4 days, and a DAILY_DL of 3 gives 12.
  const std::int32_t days = divide(rp, u.DAILY_TIME);
  u.PERIOD_DL = times(u.DAILY_DL, days);
  u.PERIOD_K_DL = times(u.DAILY_K_DL, days);
  u.DL_THIS_PERIOD = 0;
  u.K_DL_THIS_PERIOD = 0;
}

}  // namespace

int period_day_of_year(const period_day& d) {
  if (d.month < 1 || d.month > 12) return 1;
  return DAYS_BEFORE[d.month - 1] + d.day + (leap(d.year) && d.month > 2 ? 1 : 0);
}

int period_weekday(const period_day& d) {
  using namespace std::chrono;
  year_month_day ymd{year{d.year}, month{static_cast<unsigned>(d.month)},
                     std::chrono::day{static_cast<unsigned>(d.day)}};
  return static_cast<int>(weekday{sys_days{ymd}}.c_encoding());
}

void account_period(user_rec& u, int mode, const period_day& today, std::string_view lastcall,
                    std::int16_t max_time_call, char prorate) {
  const std::string now = text_of(today);
  const char type = to_upper(u.PERIODTYPE);
  if (type != 'D' && type != 'W' && type != 'M' && type != 'Y') return;
  const bool first_call = u.TTL_CALLS == 1;
  const bool may_renew = now != lastcall.substr(0, 10) || first_call || mode == 1;
  const std::int32_t d = u.DAILY_TIME;
  const bool pro = to_upper(prorate) == 'Y';
  const int last_year = number_at(lastcall, 6, 4);
  if (may_renew) {
    switch (type) {
      case 'D':
        u.REMAINING_PERIOD = d;
        u.REMAINING = d;
        u.PERIOD_DL = u.DAILY_DL;
        u.PERIOD_K_DL = u.DAILY_K_DL;
        u.DL_THIS_PERIOD = 0;
        u.K_DL_THIS_PERIOD = 0;
        return;
      case 'W':
        // The year is compared too, because the same week number in two different years would
        // otherwise pass for one week.
        if (week_of_year(now) != week_of_year(lastcall) || today.year != last_year || first_call) {
          // Sunday counts as 0 and keeps all 7 days; a Wednesday, 3, leaves 4.
          std::int32_t rp = times(7 - (pro ? period_weekday(today) : 0), d);
          if (today.month == 12) {
            const int left = (leap(today.year) ? 366 : 365) - period_day_of_year(today);
            if (left < 7) rp = times(left, d);
          }
          renew(u, rp);
          return;
        }
        break;
      case 'M':
        if (today.month != number_at(lastcall, 0, 2) || first_call) {
          const int n = today.month >= 1 && today.month <= 12 ? MONTH_DAYS[today.month - 1] : 30;
          // Today is included: 20 February 2028 gives 28 - 20 + 1, plus 1 for the leap day, which
          // is 10.
          const int days = (pro ? n - today.day + 1 : n) + (today.month == 2 && leap(today.year) ? 1 : 0);
          std::int32_t rp = times(days, d);
          renew(u, rp);
          return;
        }
        break;
      case 'Y':
        if (today.year != last_year || first_call) {
          const int days = 365 + (leap(today.year) ? 1 : 0) - (pro ? period_day_of_year(today) - 1 : 0);
          std::int32_t rp = times(days, d);
          renew(u, rp);
        }
        return;  // within the year nothing changes
    }
  }
  raise(u, max_time_call);
}
