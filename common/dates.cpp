/*
 * Parses, checks, converts and formats date texts. Typed text goes through norm_date, which picks
 * the order from the separators, and valid_date then tests the result; the other functions expect
 * stored dates and split them with three_numbers. Two calendars are in use: valid_date and
 * week_of_year follow the Gregorian rule, while day_count and day_count_date take every fourth
 * year as leap and must change together. Overloads without a current date read the local clock and
 * pass it on.
 */
#include "common/dates.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace {

constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits at the start of TEXT (0 when there are none), held
// below 100000: anything that large is no date part anyway.
int leading_number(std::string_view text) {
  int n = 0;
  for (char c : text) {
    if (!is_digit(c)) break;
    // The cap is applied at each digit, so the product stays near one million and cannot overflow
    // however long the run is.
    n = std::min(n * 10 + (c - '0'), 100000);
  }
  return n;
}

// The field after the Nth (1-based) occurrence of SEP.
std::string_view after_sep(std::string_view text, char sep, int nth) {
  std::size_t at = std::string_view::npos;
  std::size_t from = 0;
  for (int i = 0; i < nth; ++i) {
    at = text.find(sep, from);
    // Too few separators give an empty field, which leading_number reads as 0.
    if (at == std::string_view::npos) return {};
    from = at + 1;
  }
  return text.substr(from);
}

int complete_year(int year, bool given, int current_year) {
  if (!given) return current_year;
  // With 1995 as this year, 3 gives 1993, 95 gives 1995 and 123 gives 1123. A year field without
  // digits counts as 0 and gives 1990.
  if (year < 10) return current_year / 10 * 10 + year;
  if (year < 100) return current_year / 100 * 100 + year;
  if (year < 1000) return current_year / 1000 * 1000 + year;
  return year;
}

std::string format_date(int a, int b, int c, char sep) {
  // Room for three ints of 11 characters, two separators and the NUL: 36 at most. The widths are
  // minimums, so large parts lengthen the text.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", a, sep, b, sep, c);
  return buf;
}

// The three numbers of a date text, each after the next non-digit.
void three_numbers(std::string_view text, int& a, int& b, int& c) {
  int* out[3] = {&a, &b, &c};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    *out[i] = leading_number(text.substr(std::min(pos, text.size())));
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    // Steps over exactly one character, so "1//2" reads as 1, 0, 2. It can move past the end,
    // hence the min() before substr.
    ++pos;  // the separator
  }
}

int month_length(int month, bool leap) {
  // Callers must check that the month is 1-12 first, as it indexes the table.
  return month == 2 && leap ? 29 : MONTH_DAYS[month - 1];
}

bool mmddyyyy_shape(std::string_view t) {
  // The size is tested first so that both subscripts are in range. Digits are not checked here.
  return t.size() == 10 && t[2] == '/' && t[5] == '/';
}

}  // namespace

void norm_date(std::string& text) { norm_date(text, platform::now_local().year); }

void norm_date(std::string& text, int current_year) {
  // Cutting comes before counting, so separators beyond the tenth character have no say in the
  // order.
  if (text.size() > 10) text.resize(10);
  const auto dots = std::count(text.begin(), text.end(), '.');
  const auto slashes = std::count(text.begin(), text.end(), '/');
  std::string_view t = text;
  int month = 0, day = 0, year = 0;
  bool year_given = true;
  if (dots == 2) {
    day = leading_number(t);
    month = leading_number(after_sep(t, '.', 1));
    year = leading_number(after_sep(t, '.', 2));
  } else if (slashes == 2) {
    month = leading_number(t);
    day = leading_number(after_sep(t, '/', 1));
    year = leading_number(after_sep(t, '/', 2));
  } else if (dots == 1) {
    day = leading_number(t);
    month = leading_number(after_sep(t, '.', 1));
    year_given = false;
  } else if (slashes == 1) {
    month = leading_number(t);
    day = leading_number(after_sep(t, '/', 1));
    year_given = false;
  } else {
    return;  // no order to read: left as it is, and not a valid date
  }
  text = format_date(month, day, complete_year(year, year_given, current_year), '/');
}

bool valid_date(std::string& text) { return valid_date(text, platform::now_local().year); }

bool valid_date(std::string& text, int current_year) {
  norm_date(text, current_year);
  if (!mmddyyyy_shape(text)) return false;
  // Needed for text norm_date left alone: "12/25/19/5" has three slashes, yet passes the shape
  // test.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 2 && i != 5 && !is_digit(text[i])) return false;
  int month = 0, day = 0, year = 0;
  three_numbers(text, month, day, year);
  if (month < 1 || month > 12 || year < 1000 || year > 9999 || day < 1) return false;
  return day <= month_length(month, is_leap_year(year));
}

std::string date_to_user(std::string_view stored, char dateformat) {
  std::string copy(stored.substr(0, std::min<std::size_t>(stored.find('\0'), 10)));
  if (copy.empty() || copy[0] == ' ') return copy;
  int a = 0, b = 0, c = 0;
  if (dateformat == 'U' || dateformat == 'u') {
    if (copy.size() > 2 && copy[2] == '/') return copy;
    three_numbers(copy, a, b, c);
    // Swaps the first two numbers: "25.12.1995" gives 12/25/1995.
    return format_date(b, a, c, '/');
  }
  if (copy.size() > 2 && copy[2] == '.') return copy;
  if ((copy.size() > 2 && copy[2] == '/') || (copy.size() > 5 && copy[5] == '/')) {
    three_numbers(copy, a, b, c);
    return format_date(b, a, c, '.');
  }
  return copy;
}

int week_of_year(std::string_view mmddyyyy) {
  int month = 0, day = 0, year = 0;
  three_numbers(mmddyyyy, month, day, year);
  if (month < 1 || month > 12) return 1;
  int yday = 0;
  for (int m = 1; m < month; ++m) yday += month_length(m, is_leap_year(year));
  yday += std::max(day, 1) - 1;
  // yday counts from 0: 03/01/2000 is 31 + 29 = 60, and 60 / 7 + 1 is week 9.
  return yday / 7 + 1;
}

std::int32_t day_count(std::string_view date) {
  std::string t;
  for (char c : date) {
    if (c == '\0') break;
    if (c != '"') t += c;
  }
  if (!mmddyyyy_shape(t)) return 0;
  int month = 0, day = 0, year = 0;
  three_numbers(t, month, day, year);
  std::int32_t n = 0;
  // Whole four-year blocks first; every block is 1461 days in this calendar.
  int y = 1900;
  if (year > y) {
    // For 1995 this adds 23 blocks, 33603 days, and leaves 1992 to 1994 for the loop below.
    n += (year - y) / 4 * 1461;
    y += (year - y) / 4 * 4;
  }
  for (; y < year; ++y) n += y % 4 == 0 ? 366 : 365;
  // The shape test lets month 99 through; the limit of 13 keeps the subscript within the table.
  for (int m = 1; m < std::min(month, 13); ++m) n += MONTH_DAYS[m - 1];
  n += day;
  if (year % 4 == 0 && month > 2) ++n;
  return n;
}

std::string day_count_date(std::int32_t count) {
  if (count <= 1) return "01/01/1900";
  std::int32_t left = count - 1;  // days after 01/01/1900
  int year = 1900 + left / 1461 * 4;
  left %= 1461;
  // Each block starts with its leap year, so at most three years are taken off here.
  for (;;) {
    int len = year % 4 == 0 ? 366 : 365;
    if (left < len) break;
    left -= len;
    ++year;
  }
  int month = 1;
  for (;; ++month) {
    // Uses the same leap rule as day_count, not is_leap_year; otherwise count 60 would not be
    // 02/29/1900.
    int len = month == 2 && year % 4 == 0 ? 29 : MONTH_DAYS[month - 1];
    if (left < len) break;
    left -= len;
  }
  return format_date(month, left + 1, year, '/');
}

int age_of(std::string_view dob) {
  // One clock reading supplies all three parts, so they cannot straddle midnight.
  const platform::DateTime now = platform::now_local();
  return age_of(dob, now.year, now.month, now.day);
}

int age_of(std::string_view dob, int year, int month, int day) {
  std::string_view t = dob.substr(0, std::min(dob.find('\0'), dob.size()));
  if (!mmddyyyy_shape(t)) return 0;
  int bm = 0, bd = 0, by = 0;
  three_numbers(t, bm, bd, by);
  int age = year - by;
  // The birthday is still ahead: born 12/25/1970, on 12/24/1995 the age is 25 - 1 = 24.
  if (month < bm || (month == bm && day < bd)) --age;
  return std::max(age, 0);
}

void file_date_parts(std::uint16_t packed, int& month, int& day, int& year) {
  // From the top: 7 bits of years since 1980, 4 of month, 5 of day. Nothing is range-checked, so 0
  // gives month 0 and day 0.
  month = (packed >> 5) & 0x0F;
  day = packed & 0x1F;
  year = 1980 + (packed >> 9);
}

void file_time_parts(std::uint16_t packed, int& hours, int& minutes, int& two_seconds) {
  // Layout from the top: 5 bits of hours, 6 of minutes, 5 of two-second steps.
  hours = packed >> 11;
  minutes = (packed >> 5) & 0x3F;
  two_seconds = packed & 0x1F;
}
