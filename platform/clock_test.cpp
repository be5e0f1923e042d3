/*
 * Checks the clock conversions against one known instant, then the live clocks, thread start and
 * the reported system version by ranges or relations, as their exact values vary from run to run.
 */
#include "platform/clock.h"

#include <stdlib.h>
#include <time.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "platform/version.h"

namespace platform {
namespace {

// The zone is fixed to UTC first, since the expected fields are local time.
TEST(Clock, LocalTimeAndDosStamps) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  DateTime dt = local_time(1766319130);  // Sunday 21 Dec 2025 12:12:10 UTC
  EXPECT_EQ(dt.year, 2025);
  EXPECT_EQ(dt.month, 12);
  EXPECT_EQ(dt.day, 21);
  EXPECT_EQ(dt.weekday, 0);
  EXPECT_EQ(dt.hour, 12);
  EXPECT_EQ(dt.minute, 12);
  EXPECT_EQ(dt.second, 10);
  EXPECT_EQ(to_time_t(dt), 1766319130);
  EXPECT_EQ(dos_date(1766319130), ((2025 - 1980) << 9) | (12 << 5) | 21);
  EXPECT_EQ(dos_time(1766319130), (12 << 11) | (12 << 5) | 5);
  // The round trip is exact only because the second, 10, is even; DOS time drops odd ones.
  EXPECT_EQ(from_dos(dos_date(1766319130), dos_time(1766319130)), 1766319130);

  DateTime now = now_local();
  EXPECT_GE(now.year, 2024);
  EXPECT_LT(now.hundredths, 100);
  std::int32_t s = seconds_since_midnight();
  EXPECT_GE(s, 0);
  EXPECT_LT(s, 86400);
  std::int64_t t0 = monotonic_ms();
  sleep_ms(30);
  EXPECT_GE(monotonic_ms() - t0, 30);
}

TEST(Threads, StartWithArgumentAndId) {
  std::atomic<int> seen{0};
  int tid = 0;
  ASSERT_EQ(start_thread([](void* arg) { static_cast<std::atomic<int>*>(arg)->store(thread_id()); }, &seen, &tid), 0);
  // Waits at most about a second (500 times 2 ms) for the thread to store its id.
  for (int i = 0; i < 500 && seen == 0; ++i) sleep_ms(2);
  EXPECT_EQ(seen.load(), tid);
  EXPECT_NE(tid, thread_id());
}

TEST(Version, HostNameAndNumbers) {
  OsVersion v = os_version();
  EXPECT_EQ(v.name, "Linux");
  EXPECT_GT(v.major, 2);
  EXPECT_GE(v.minor, 0);
}

}  // namespace
}  // namespace platform
