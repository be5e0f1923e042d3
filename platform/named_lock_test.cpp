#include "platform/named_lock.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/test_support.h"

namespace platform {
namespace {

TEST(NamedLocks, ProcessesAndThreadsExcludeEachOtherAndADeadHolderLetsGo) {
  testing::TempRuntime dir;
  auto holder = testing::start_holder([] {
    NamedLock l;
    rc_t rc = NamedLock::acquire("\\LOCK\\TARNUSER.1", 0, l);
    (void)new NamedLock(std::move(l));  // held until the holder is killed
    return int(rc);
  });
  ASSERT_EQ(holder.answer, 0);
  NamedLock mine;
  EXPECT_EQ(NamedLock::acquire("\\lock\\tarnuser.1", 0, mine), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(NamedLock::acquire("TARNUSER.1", 50, mine), ERROR_SEM_TIMEOUT);
  EXPECT_FALSE(mine.held());
  EXPECT_EQ(NamedLock::acquire("TARNUSER.2", 0, mine), NO_ERROR);  // another name
  // A waiter gets the lock once its dead holder is gone.
  std::thread killer([&] {
    sleep_ms(100);
    testing::kill_holder(holder);
  });
  EXPECT_EQ(NamedLock::acquire("TARNUSER.1", 20000, mine), NO_ERROR);
  killer.join();
  EXPECT_TRUE(mine.held());
  EXPECT_TRUE(testing::has(lock_path("TARNUSER.1"), "/lock/tarnuser.1"));

  // Two threads of one process exclude each other; a moved-from lock holds
  // nothing, and the release lets the other in.
  std::atomic<rc_t> other{1};
  std::thread t([&] {
    NamedLock l;
    other = NamedLock::acquire("TARNUSER.1", 0, l);
  });
  t.join();
  EXPECT_EQ(other.load(), ERROR_SEM_TIMEOUT);
  NamedLock moved(std::move(mine));
  EXPECT_FALSE(mine.held());
  EXPECT_TRUE(moved.held());
  moved.release();
  std::thread([&] {
    NamedLock l;
    other = NamedLock::acquire("TARNUSER.1", 0, l);
  }).join();
  EXPECT_EQ(other.load(), NO_ERROR);

  EXPECT_EQ(NamedLock::acquire("\\LOCK\\..\\X", 0, mine), ERROR_INVALID_NAME);
  EXPECT_EQ(NamedLock::acquire("", 0, mine), ERROR_INVALID_NAME);
}

}  // namespace
}  // namespace platform
