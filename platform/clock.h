#pragma once
// Date, time and sleeping.  Dates come from the local clock (TZ honoured),
// so tests of date-dependent behaviour run the programs under faketime.
#include <cstdint>
#include <ctime>

namespace platform {

struct DateTime {
  int year = 0;        // e.g. 2026
  int month = 0;       // 1-12
  int day = 0;         // 1-31
  int weekday = 0;     // 0 Sunday .. 6 Saturday
  int hour = 0;        // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // 0-99
};

// Now, local time.
[[nodiscard]] DateTime now_local();
// T (seconds since the epoch) as local time, hundredths 0.
[[nodiscard]] DateTime local_time(std::time_t t);
// Local date and time back to seconds since the epoch (hundredths ignored).
[[nodiscard]] std::time_t to_time_t(const DateTime& dt);
// Seconds since local midnight, 0-86399.
[[nodiscard]] std::int32_t seconds_since_midnight();
// A clock that never goes back, in milliseconds from an arbitrary start.
[[nodiscard]] std::int64_t monotonic_ms();
// Sleeps at least MS milliseconds (also across signals).
void sleep_ms(long ms);

// Packed DOS file date (bits: year-1980 <<9 | month <<5 | day) and time
// (hour <<11 | minute <<5 | second/2) of local time T; and back.
[[nodiscard]] std::uint16_t dos_date(std::time_t t);
[[nodiscard]] std::uint16_t dos_time(std::time_t t);
[[nodiscard]] std::time_t from_dos(std::uint16_t date, std::uint16_t time);

}  // namespace platform
