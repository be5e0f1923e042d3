#pragma once
// The period accounting of a logon: the time and download allowances of
// the caller's period (D, W, M or Y in PERIODTYPE), renewed when a new
// period begins and the call's time raised within the period.
#include <cstdint>
#include <string_view>

#include "common/user_rec.h"

struct period_day {
  int year = 0, month = 0, day = 0;
};

// U's allowances for a call on TODAY.  LASTCALL is the date the previous
// call of the user was on ("MM/DD/YYYY"), MODE 1 the accounting of a new
// day during a call.  A DAILY_TIME of 0 gives no time and no downloads.
void account_period(user_rec& u, int mode, const period_day& today, std::string_view lastcall,
                    std::int16_t max_time_call, char prorate);

// Day of the year, 1 January being 1; a leap year here is one divisible
// by 4 and not by 100.
[[nodiscard]] int period_day_of_year(const period_day& d);
// 0 Sunday to 6 Saturday.
[[nodiscard]] int period_weekday(const period_day& d);
