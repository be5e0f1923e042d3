/*
 * Converts between epoch seconds, local calendar time and packed DOS stamps, and wraps the system
 * clocks and sleep. The conversions meet in DateTime: local_time fills it, to_time_t turns it
 * back, and the DOS functions pack or unpack its fields.
 */
#include "platform/clock.h"

#include <cerrno>
#include <time.h>

namespace platform {

DateTime local_time(std::time_t t) {
  struct tm tm {};
  ::localtime_r(&t, &tm);
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.weekday = tm.tm_wday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec;
  return dt;
}

DateTime now_local() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  DateTime dt = local_time(ts.tv_sec);
  dt.hundredths = int(ts.tv_nsec / 10000000);
  return dt;
}

std::time_t to_time_t(const DateTime& dt) {
  struct tm tm {};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  // DateTime carries no summer-time flag, so mktime is told to work it out.
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

std::int32_t seconds_since_midnight() {
  DateTime dt = now_local();
  return dt.hour * 3600 + dt.minute * 60 + dt.second;
}

std::int64_t monotonic_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(long ms) {
  if (ms <= 0) return;
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted nanosleep leaves the unslept rest in ts, and the next round sleeps only that.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::uint16_t dos_date(std::time_t t) {
  DateTime dt = local_time(t);
  int y = dt.year < 1980 ? 0 : dt.year - 1980;
  // The year has seven bits, so it is held to 1980 to 2107; month and day stay as they are.
  if (y > 127) y = 127;
  return std::uint16_t((y << 9) | (dt.month << 5) | dt.day);
}

std::uint16_t dos_time(std::time_t t) {
  DateTime dt = local_time(t);
  // Five bits cannot hold 59, so seconds are halved: 11 is stored as 5 and comes back as 10.
  return std::uint16_t((dt.hour << 11) | (dt.minute << 5) | (dt.second / 2));
}

std::time_t from_dos(std::uint16_t date, std::uint16_t time) {
  DateTime dt;
  dt.year = 1980 + (date >> 9);
  dt.month = (date >> 5) & 15;
  dt.day = date & 31;
  dt.hour = time >> 11;
  dt.minute = (time >> 5) & 63;
  dt.second = (time & 31) * 2;
  return to_time_t(dt);
}

}  // namespace platform
