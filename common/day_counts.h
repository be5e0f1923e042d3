#pragma once
// The second day count, from 01/01/1980 (day 1) by the Gregorian rule, and
// the spans measured with it.  The first count, from 01/01/1900, is
// day_count in common/dates.h.
#include <cstdint>
#include <string_view>

// The count of the "MM/DD/YYYY" text: month, day and year are read as the
// decimal digits at characters 1-2, 4-5 and 7-10, without a check of the
// shape.  Years before 1980 add no whole years.
[[nodiscard]] std::uint32_t day_number(std::string_view date);

// Days between two dates, never negative.
[[nodiscard]] std::uint32_t days_between(std::string_view a, std::string_view b);

// Seconds from the start to the stop (times are seconds since midnight):
// days_between times 86400, plus the stop time, minus the start time, in
// unsigned 32-bit arithmetic.  A stop date before the start date counts as
// if it came after.
[[nodiscard]] std::uint32_t seconds_between(std::string_view start_date, std::uint32_t start_time,
                                            std::string_view stop_date, std::uint32_t stop_time);
