// The copy of a caller on line: found by his whole record number on the
// node that published it, changed only where the script changed the
// record, and only while the session lets go of its node's lock.
#include "script/user_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "common/caller_lock.h"
#include "common/node_config.h"
#include "platform/clock.h"
#include "platform/segment.h"
#include "platform/sem.h"
#include "platform/test_support.h"

namespace script {
namespace {

struct OnLine : ::testing::Test {
  platform::testing::TempRuntime rt;
  platform::SystemSemaphore supervisor;
  platform::Segment node, user;
  RecordFile<user_key> keys;
  node_config* cfg = nullptr;
  user_rec* online = nullptr;

  void SetUp() override {
    ASSERT_EQ(platform::SystemSemaphore::create("\\SEM\\VORLAN\\MAIN.SEM", supervisor), 0u);
    ASSERT_EQ(platform::Segment::allocate("\\sharemem\\tarndat.0", sizeof(node_config), node), 0u);
    ASSERT_EQ(platform::Segment::allocate("\\sharemem\\tarnuser.1", sizeof(user_rec), user), 0u);
    cfg = node.as<node_config>();
    online = user.as<user_rec>();
    cfg->CALLER_ID = 300;
    set_shared_byte(cfg->USER_WRITEBACK, WRITEBACK_USER);
    online->LEVEL = 10;
    online->REMAINING = 30;
    std::FILE* f = std::fopen((rt.path + "/user.key").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(keys.open(rt.path + "/user.key", "KEY"), 0u);
  }
};

TEST_F(OnLine, OnlyTheScriptsChangesGoInOnceTheSessionLetsGo) {
  user_writeback wb(rt.path, keys);
  user_rec rec{};
  wb.overlay(300, rec);
  EXPECT_EQ(+rec.LEVEL, 10);
  EXPECT_EQ(+rec.REMAINING, 30);
  const user_rec copy = rec;
  rec.LEVEL = 20;
  // Meanwhile the session counts a minute, and holds its lock a while.
  online->REMAINING = 29;
  platform::NamedLock held;
  ASSERT_EQ(lock_caller_segment(1, held), 0u);
  std::atomic<bool> released{false};
  std::thread session([&] {
    platform::sleep_ms(300);
    released = true;
    held.release();
  });
  bool key_changed = false;
  wb.write_back(300, rec, copy, key_changed);
  EXPECT_TRUE(released.load());
  session.join();
  EXPECT_EQ(+online->LEVEL, 20);
  EXPECT_EQ(+online->REMAINING, 29);
  user_key entry{};
  ASSERT_EQ(keys.read(300, entry), 0u);
  EXPECT_EQ(+entry.RECNUM, 300);
}

TEST_F(OnLine, NoOtherUserIsTakenForTheCaller) {
  user_writeback wb(rt.path, keys);
  // User 44 is who the caller's one-byte ID would name.
  user_rec rec{};
  rec.LEVEL = 1;
  wb.overlay(44, rec);
  EXPECT_EQ(+rec.LEVEL, 1);
  user_rec changed = rec;
  changed.LEVEL = 99;
  bool key_changed = false;
  wb.write_back(44, changed, rec, key_changed);
  EXPECT_EQ(+online->LEVEL, 10);
  // A call whose caller is not yet published for the write-back.
  set_shared_byte(cfg->USER_WRITEBACK, 0);
  user_writeback unmarked(rt.path, keys);
  unmarked.overlay(300, rec);
  EXPECT_EQ(+rec.LEVEL, 1);
  // No supervisor: no node is looked at.
  set_shared_byte(cfg->USER_WRITEBACK, WRITEBACK_USER);
  supervisor.close();
  user_writeback alone(rt.path, keys);
  alone.overlay(300, rec);
  EXPECT_EQ(+rec.LEVEL, 1);
}

}  // namespace
}  // namespace script
