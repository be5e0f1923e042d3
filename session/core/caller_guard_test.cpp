/*
 * Checks the guard from outside: another thread tries the same named lock without waiting, and
 * must fail during the guard's scope and succeed after it.
 */
#include "session/core/caller_guard.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/caller_lock.h"
#include "platform/test_support.h"
#include "session/core/globals.h"

namespace {

TEST(CallerGuard, HoldsTheNodesCallerLockWhileItLives) {
  platform::testing::TempRuntime tmp;
  reset_session();
  // Set after the reset, which zeroes it, and before the guard, which reads it.
  session().node_number = 3;
  auto other_gets_it = [] {
    platform::rc_t rc = 1;
    std::thread([&] {
      platform::NamedLock l;
      rc = platform::NamedLock::acquire(caller_lock_name(3), 0, l);
    }).join();
    return rc == platform::NO_ERROR;
  };
  {
    caller_segment_guard g;
    EXPECT_FALSE(other_gets_it());
  }
  EXPECT_TRUE(other_gets_it());
  reset_session();
}

}  // namespace
