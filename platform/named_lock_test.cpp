#include "platform/named_lock.h"

#include <unistd.h>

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

// At an orderly end only the lock files nobody holds go; a waiter whose
// file went meanwhile takes the name's new file, so the two exclude each
// other still.
TEST(NamedLocks, OnlyUnheldLockFilesAreRemovedAndAWaiterTakesTheNameAgain) {
  testing::TempRuntime dir;
  NamedLock held, free_one;
  ASSERT_EQ(NamedLock::acquire("TARNUSER.1", 0, held), NO_ERROR);
  ASSERT_EQ(NamedLock::acquire("TARNUSER.2", 0, free_one), NO_ERROR);
  free_one.release();
  EXPECT_EQ(remove_unheld_locks(), 1);
  EXPECT_EQ(::access(lock_path("TARNUSER.1").c_str(), F_OK), 0);
  EXPECT_NE(::access(lock_path("TARNUSER.2").c_str(), F_OK), 0);

  std::atomic<bool> got{false};
  std::thread waiter([&] {
    NamedLock l;
    got = NamedLock::acquire("TARNUSER.1", 20000, l) == NO_ERROR;
    // Held at the name: a third taker is refused.
    NamedLock third;
    EXPECT_EQ(NamedLock::acquire("TARNUSER.1", 0, third), ERROR_SEM_TIMEOUT);
  });
  sleep_ms(100);
  held.release();
  (void)remove_unheld_locks();  // may take the file before the waiter does
  waiter.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace platform
