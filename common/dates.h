#pragma once
// Date helpers.  Dates are stored as "MM/DD/YYYY" text and shown in the
// caller's order: DATEFORMAT 'U' month first with '/', anything else day
// first with '.'.
#include <cstdint>
#include <string>
#include <string_view>

// Rewrites a typed date as "MM/DD/YYYY".  The separators tell the order:
// two '.' day.month.year, two '/' month/day/year, one '.' day.month, one
// '/' month/day (a dot wins when there is one of each).  A missing year is
// this year; 1 digit completes the decade, 2 the century, 3 the millennium
// of this year.  A text with no usable separators is only cut to 10
// characters, which valid_date rejects.  The second form takes "this year"
// as given.
void norm_date(std::string& text);
void norm_date(std::string& text, int current_year);

// norm_date, then true when the text is a real "MM/DD/YYYY" date with a
// year of 1000-9999 (Gregorian leap years).
[[nodiscard]] bool valid_date(std::string& text);
[[nodiscard]] bool valid_date(std::string& text, int current_year);

// Gregorian rule: every 4th year, but not the 100th unless the 400th.
[[nodiscard]] constexpr bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// A stored date in the caller's DATEFORMAT: 'U' gives "MM/DD/YYYY", any
// other "DD.MM.YYYY".  At most 10 characters of the date are looked at; a
// date that is empty or begins with a space comes back as it is.
[[nodiscard]] std::string date_to_user(std::string_view stored, char dateformat);

// Week of the year, 1-53: January 1-7 are week 1.
[[nodiscard]] int week_of_year(std::string_view mmddyyyy);

// Days from 01/01/1900 (day 1) to the date; 0 when the text (double quotes
// removed) is not "MM/DD/YYYY" shaped.  This calendar, and day_count_date,
// take every year divisible by 4 as a leap year, 1900 too, so that a count
// and its date always turn into each other.
[[nodiscard]] std::int32_t day_count(std::string_view date);
// The "MM/DD/YYYY" date of a day count (1 or less: 01/01/1900).
[[nodiscard]] std::string day_count_date(std::int32_t count);

// Age in whole years on TODAY (or on today's date) of someone born on the
// "MM/DD/YYYY" date DOB; 0 for a date of another shape or one still to come.
[[nodiscard]] int age_of(std::string_view dob);
[[nodiscard]] int age_of(std::string_view dob, int year, int month, int day);

// The parts of a packed file date / time.  The seconds stay as stored:
// a count of two-second steps.
void file_date_parts(std::uint16_t packed, int& month, int& day, int& year);
void file_time_parts(std::uint16_t packed, int& hours, int& minutes, int& two_seconds);
