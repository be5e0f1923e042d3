/*
 * Tests system semaphores between processes, objects and threads, and the RAM flag between
 * threads. A killed helper process stands for a crashed owner; threads that sleep briefly before
 * clearing prove that a waiter really blocked, and short time-outs prove refusals without hanging
 * the run.
 */
#include "platform/sem.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/test_support.h"

namespace platform {
namespace {

constexpr const char* kMain = "\\SEM\\VORLAN\\MAIN.SEM";

TEST(SystemSemaphores, GoneTheMomentTheirHolderIsKilled) {
  testing::TempRuntime dir;
  EXPECT_FALSE(SystemSemaphore::exists(kMain));
  SystemSemaphore s;
  EXPECT_EQ(SystemSemaphore::open(kMain, s), ERROR_FILE_NOT_FOUND);
  auto holder = testing::start_holder([] {
    // Static, so the semaphore outlives the lambda and the helper goes on owning it until killed.
    static SystemSemaphore held;
    if (rc_t rc = SystemSemaphore::create(kMain, held)) return int(rc);
    return int(held.request(SEM_IMMEDIATE_RETURN));
  });
  ASSERT_EQ(holder.answer, 0);
  EXPECT_TRUE(SystemSemaphore::exists("\\sem\\vorlan\\main.sem"));
  EXPECT_EQ(SystemSemaphore::create(kMain, s), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(SystemSemaphore::open(kMain, s), 0);
  std::int64_t t0 = monotonic_ms();
  EXPECT_EQ(s.request(200), ERROR_SEM_TIMEOUT);
  // The wait must really last: 190 leaves 10 ms of slack below the 200 asked for.
  EXPECT_GE(monotonic_ms() - t0, 190);
  EXPECT_EQ(s.request(SEM_IMMEDIATE_RETURN), ERROR_SEM_TIMEOUT);

  testing::kill_holder(holder);
  EXPECT_EQ(s.request(SEM_IMMEDIATE_RETURN), 0);  // the owner died: free at once
  s.close();
  EXPECT_FALSE(SystemSemaphore::exists(kMain));
  ASSERT_EQ(SystemSemaphore::create(kMain, s), 0);
  EXPECT_EQ(s.request(SEM_INDEFINITE_WAIT), 0);
}

TEST(SystemSemaphores, TheLastHolderToCloseRemovesTheFiles) {
  testing::TempRuntime dir;
  const std::string path = semaphore_path(kMain);
  SystemSemaphore creator, user;
  ASSERT_EQ(SystemSemaphore::create(kMain, creator), 0);
  ASSERT_EQ(SystemSemaphore::open(kMain, user), 0);
  ASSERT_EQ(creator.request(0), 0);
  // Closing also gives up ownership, but the files stay because user still holds the name.
  creator.close();
  EXPECT_TRUE(std::filesystem::exists(path));  // still held by the other
  EXPECT_TRUE(SystemSemaphore::exists(kMain));
  SystemSemaphore moved = std::move(user);
  moved.close();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".own"));
}

TEST(SystemSemaphores, RequestWaitsForClearAcrossThreads) {
  testing::TempRuntime dir;
  SystemSemaphore a, b;
  ASSERT_EQ(SystemSemaphore::create("\\SEM\\VORLAN\\USERFILE.SEM", a), 0);
  ASSERT_EQ(SystemSemaphore::open("\\SEM\\VORLAN\\USERFILE.SEM", b), 0);
  ASSERT_EQ(a.request(0), 0);
  EXPECT_TRUE(a.owned());
  // No result code here is -1, so it marks a request that has not returned.
  std::atomic<int> got{-1};
  std::thread t([&] { got = b.request(3000); });
  sleep_ms(50);
  EXPECT_EQ(got.load(), -1);
  ASSERT_EQ(a.clear(), 0);
  t.join();
  EXPECT_EQ(got.load(), 0);
  // One object shared by two threads also excludes.
  std::thread u([&] { got = b.request(50); });
  // Ownership goes with the object, not the thread: t has ended, yet b is still owned, so a second
  // request on b runs out its 50 ms.
  u.join();
  EXPECT_EQ(got.load(), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(b.clear(), 0);
  EXPECT_EQ(b.clear(), 0);
  SystemSemaphore none;
  EXPECT_EQ(none.request(0), ERROR_INVALID_HANDLE);
}

TEST(RamSemaphores, SetClearWaitAndRequest) {
  RamSemaphore sem;
  EXPECT_EQ(sem.wait(0), 0);  // clear: no wait
  sem.set();
  EXPECT_TRUE(sem.is_set());
  EXPECT_EQ(sem.wait(30), ERROR_SEM_TIMEOUT);
  std::thread t([&] { sleep_ms(30); sem.clear(); });
  EXPECT_EQ(sem.wait(SEM_INDEFINITE_WAIT), 0);
  t.join();

  ASSERT_EQ(sem.request(0), 0);
  EXPECT_EQ(sem.request(20), ERROR_SEM_TIMEOUT);
  // u can get the flag only after the clear() below, so 2 must overwrite 1; a request that
  // returned early would leave 1 at the end.
  std::atomic<int> order{0};
  std::thread u([&] { EXPECT_EQ(sem.request(3000), 0); order = 2; sem.clear(); });
  sleep_ms(30);
  order = 1;
  sem.clear();
  u.join();
  EXPECT_EQ(order.load(), 2);

  std::thread v([&] { sleep_ms(30); sem.clear(); });
  EXPECT_EQ(sem.set_wait(3000), 0);
  v.join();
  // Nobody clears it this time, so the generation never moves.
  EXPECT_EQ(sem.set_wait(10), ERROR_SEM_TIMEOUT);
}

}  // namespace
}  // namespace platform
