/*
 * Turns date texts into day numbers and measures spans by subtracting them; day_number does the
 * parsing through digits_at, and no state is kept.
 */
#include "common/day_counts.h"

#include "common/dates.h"

namespace {

constexpr std::uint32_t DAYS_BEFORE_MONTH[12] = {0,   31,  59,  90,  120, 151,
                                                 181, 212, 243, 273, 304, 334};

// The leading decimal digits of the characters FROM..FROM+LEN-1.
std::uint32_t digits_at(std::string_view text, std::size_t from, std::size_t len) {
  std::uint32_t n = 0;
  for (std::size_t i = from; i < from + len && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    n = n * 10 + std::uint32_t(text[i] - '0');
  }
  return n;
}

}  // namespace

std::uint32_t day_number(std::string_view date) {
  date = date.substr(0, date.find('\0'));
  const std::uint32_t month = digits_at(date, 0, 2);
  const std::uint32_t day = digits_at(date, 3, 2);
  const int year = int(digits_at(date, 6, 4));
  std::uint32_t n = 0;
  for (int y = 1980; y < year; ++y) n += is_leap_year(y) ? 366 : 365;
  // Any other month adds nothing, which also keeps the table index in range.
  if (month >= 1 && month <= 12) n += DAYS_BEFORE_MONTH[month - 1];
  n += day;
  // The table holds common-year sums, so 03/01/1980 gives 59 + 1 + 1 = 61.
  if (is_leap_year(year) && month > 2) ++n;
  return n;
}

std::uint32_t days_between(std::string_view a, std::string_view b) {
  const std::uint32_t x = day_number(a), y = day_number(b);
  return x > y ? x - y : y - x;
}

std::uint32_t seconds_between(std::string_view start_date, std::uint32_t start_time,
                              std::string_view stop_date, std::uint32_t stop_time) {
  // The day term absorbs an earlier stop time: 23:00 to 01:00 the next day is 86400 + 3600 - 82800
  // = 7200.
  return days_between(start_date, stop_date) * 86400u + stop_time - start_time;
}
