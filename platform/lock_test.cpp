/*
 * Checks that record locks exclude by handle, both between threads and between processes. Each
 * party opens the file itself, because a shared handle would share its locks. The ranges are
 * chosen at the edges, to tell touching from overlapping.
 */
#include "platform/lock.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/test_support.h"

namespace platform {
namespace {

constexpr unsigned kRW = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;

File open_rw(const std::string& path) {
  File f;
  EXPECT_EQ(os_open(path, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, kRW, f), 0);
  return f;
}

TEST(RecordLocks, ThreadsWithTheirOwnHandlesExcludeEachOther) {
  testing::TempRuntime dir;
  File a = open_rw(dir / "user.dat");
  // Locks bytes 1484 to 2967. Below, 2000 lies inside, 2967 is the last locked byte and 2968 the
  // first free one.
  ASSERT_EQ(lock_range(a.fd(), 1484, 1484), 0);
  rc_t inside = 0, beside = 1, after_unlock = 1;
  bool seen = false;
  std::thread t([&] {
    File b = open_rw(dir / "user.dat");
    inside = lock_range(b.fd(), 2000, 10);
    seen = range_locked_by_other(b.fd(), 2967, 1);
    beside = lock_range(b.fd(), 0, 1484);  // adjacent, not overlapping
    EXPECT_FALSE(range_locked_by_other(b.fd(), 2968, 100));
  });
  t.join();
  EXPECT_EQ(inside, ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(seen);
  EXPECT_EQ(beside, 0);
  EXPECT_FALSE(range_locked_by_other(a.fd(), 1484, 1484));  // one's own lock is no obstacle

  // Closing another handle of the same file keeps the lock.
  File c = open_rw(dir / "user.dat");
  c.close();
  File d = open_rw(dir / "user.dat");
  EXPECT_EQ(lock_range(d.fd(), 1484, 1), ERROR_LOCK_VIOLATION);
  ASSERT_EQ(unlock_range(a.fd(), 1484, 1484), 0);
  // The lock goes with the handle d, not with the thread that opened it.
  std::thread([&] { after_unlock = lock_range(d.fd(), 1484, 1484); }).join();
  EXPECT_EQ(after_unlock, 0);
}

TEST(RecordLocks, ProcessesExcludeAndADeadHoldersLockIsGone) {
  testing::TempRuntime dir;
  std::string path = dir / "msg.dat";
  File mine = open_rw(path);
  // What the callable returns comes back as holder.answer, so 0 means the lock was taken.
  auto holder = testing::start_holder([&] {
    File f = open_rw(path);
    rc_t rc = lock_range(f.fd(), 234, 234);
    (void)f.release();  // keep it open (and locked) until killed
    return int(rc);
  });
  ASSERT_EQ(holder.answer, 0);
  // The holder has bytes 234 to 467, and 300 is among them.
  EXPECT_EQ(lock_range(mine.fd(), 300, 1), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(range_locked_by_other(mine.fd(), 0, 0));
  {
    RangeLock other;
    // Bytes 0 to 233 end just before the holder's range. Leaving the block unlocks them.
    ASSERT_EQ(other.lock(mine.fd(), 0, 234), 0);
    EXPECT_TRUE(other.held());
  }
  // The kernel drops the lock when the last descriptor of the open file goes, so a killed holder
  // needs no cleaning up.
  testing::kill_holder(holder);
  EXPECT_FALSE(range_locked_by_other(mine.fd(), 0, 0));
  RangeLock lock;
  EXPECT_EQ(lock.lock(mine.fd(), 234, 234), 0);

  // A read-only handle's lock still keeps writers out.
  File ro;
  ASSERT_EQ(os_open(path, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, ro), 0);
  // A shared lock on bytes 0 to 9; the writer's try for byte 5 must fail against it.
  EXPECT_EQ(lock_range(ro.fd(), 0, 10), 0);
  auto writer = testing::start_holder([&] {
    File f = open_rw(path);
    return int(lock_range(f.fd(), 5, 1));
  });
  EXPECT_EQ(writer.answer, ERROR_LOCK_VIOLATION);
  testing::kill_holder(writer);
}

}  // namespace
}  // namespace platform
