/*
 * Checks a typed expiry date and tells whether a stored one has come. Both read month, day and
 * year as numbers from fixed positions and compare them with the caller's date, so neither looks
 * at a clock.
 */
#include "common/msg_expiry.h"

#include <algorithm>

#include "common/dates.h"
#include "common/text.h"

namespace {

// The decimal number at the start of TEXT, 0 when it holds none.
int number_at(std::string_view text, std::size_t at, std::size_t len) {
  if (at >= text.size()) return 0;
  text = text.substr(at, len);
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// MONTH has to be 1 to 12, as it indexes the table; valid_expiry_date refuses others before it
// asks.
int month_length(int month, int year) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return DAYS[month - 1];
}

}  // namespace

std::string date_text(const platform::DateTime& today) {
  return str_printf("%02d/%02d/%04d", today.month, today.day, today.year);
}

int valid_expiry_date(std::string& text, const platform::DateTime& today) {
  remove_spaces(text);
  if (text.empty()) return 1;
  if (std::count(text.begin(), text.end(), '/') != 2 || text.size() != 10 || text[2] != '/' ||
      text[5] != '/')
    return 1;
  int month = number_at(text, 0, 2);
  int day = number_at(text, 3, 2);
  int year = number_at(text, 6, 4);
  if (month < 1 || month > 12) return 1;
  if (year < today.year) return 1;
  if (year == today.year) {
    if (month < today.month) return 1;
    if (month == today.month && day <= today.day) return 1;
  }
  if (day < 1 || day > month_length(month, year)) return 1;
  return 0;
}

bool date_expired(std::string_view expdate, const platform::DateTime& today) {
  // A first character of 0 also counts as empty, for a view that spans a blank fixed-size field.
  if (expdate.empty() || expdate[0] == 0) return false;
  // Today is caught here as a text; the numeric comparison below is strict and gives false for an
  // equal day.
  if (expdate == date_text(today)) return true;
  int month = number_at(expdate, 0, 2);
  int day = number_at(expdate, 3, 2);
  int year = number_at(expdate, 6, 4);
  if (year != today.year) return year < today.year;
  if (month != today.month) return month < today.month;
  return day < today.day;
}
