// Fuzzes the date helpers.  The input is a typed date, then (after a NUL)
// a day count and a date of today as four bytes each.
//  - norm_date and valid_date take any text; a text valid_date accepts is
//    a real "MM/DD/YYYY" date that normalising again leaves as it is.
//  - A valid date shown day first ("DD.MM.YYYY") or month first reads back
//    as the same date; its week is 1-53; its day count turns back into it.
//  - A day count turns into a date whose count is that number.
//  - An age is never negative and is the difference of the years, or one
//    less before the birthday.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/dates.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s: [%.*s] [%.*s]\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

int number(std::string_view s) { return std::stoi(std::string(s)); }


void check_valid(const std::string& date, int this_year) {
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') fail("valid date of another shape", date);
  int month = number(date.substr(0, 2)), day = number(date.substr(3, 2)), year = number(date.substr(6));
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = month == 2 && is_leap_year(year) ? 29 : (month >= 1 && month <= 12 ? days[month - 1] : 0);
  if (month < 1 || month > 12 || day < 1 || day > last || year < 1000) fail("no real date", date);
  std::string again = date;
  norm_date(again, this_year);
  if (again != date) fail("normalising again changed it", date, again);

  for (char format : {'E', 'U'}) {
    std::string shown = date_to_user(date, format);
    std::string back = shown;
    if (!valid_date(back, this_year) || back != date) fail("shown date reads back otherwise", date, shown);
  }
  int week = week_of_year(date);
  if (week < 1 || week > 53) fail("week out of range", date, std::to_string(week));
  if (year >= 1900) {
    std::int32_t count = day_count(date);
    if (day_count_date(count) != date) fail("day count does not turn back", date, std::to_string(count));
    if (day_count("\"" + date + "\"") != count) fail("quotes change the count", date);
  }
}

void check_count(std::int32_t count) {
  static const std::int32_t last = day_count("12/31/9999");
  if (count < 1 || count > last) {
    (void)day_count_date(count);
    return;
  }
  std::string date = day_count_date(count);
  if (day_count(date) != count) fail("count does not turn back", date, std::to_string(count));
}

void check_age(const std::string& dob, int year, int month, int day) {
  int age = age_of(dob, year, month, day);
  if (age < 0) fail("negative age", dob);
  if (dob.size() != 10 || dob[2] != '/' || dob[5] != '/') return;
  std::string copy = dob;
  if (!valid_date(copy, year) || copy != dob) return;
  int by = number(dob.substr(6));
  if (age != 0 && age != year - by && age != year - by - 1) fail("age not from the years", dob, std::to_string(age));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nul = in.find('\0');
  std::string typed(in.substr(0, nul));
  std::uint8_t extra[8] = {};
  if (nul != std::string_view::npos) {
    std::string_view rest = in.substr(nul + 1);
    std::memcpy(extra, rest.data(), std::min(rest.size(), sizeof extra));
  }
  std::int32_t count;
  std::memcpy(&count, extra, sizeof count);
  const int year = 1000 + (extra[4] | extra[5] << 8) % 9000;
  const int month = 1 + extra[6] % 12, day = 1 + extra[7] % 28;

  std::string date = typed;
  if (valid_date(date, year)) check_valid(date, year);
  check_count(count);
  check_age(date, year, month, day);
  // Whatever the text, nothing reads past it.
  (void)week_of_year(typed);
  (void)day_count(typed);
  (void)date_to_user(typed, 'E');
  (void)date_to_user(typed, 'U');
  (void)age_of(typed, year, month, day);
  return 0;
}
