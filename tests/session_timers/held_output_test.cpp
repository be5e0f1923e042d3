// A caller on the demo system's serial node who holds the session's
// output with XOFF and then hangs up: the session cannot write, so it is
// tarn's watch of the carrier that ends it, at once, and re-arms the line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/session_timers/session_setup.h"
#include "tests/sessions/modem_call.h"

using namespace demo;

namespace {

// On the real clock: the stand-in logon's caller has no minutes, and a
// fast clock would end his call before the test hangs up.
struct SessionTimersModem : ModemCall {
  void SetUp() override {
    timers::run_sessions_at_real_speed();
    ModemCall::SetUp();
  }
};

}  // namespace

TEST_F(SessionTimersModem, AHangUpWhileXoffHoldsTheOutputEndsTheSessionAtOnce) {
  timers::let_user_300_in(d);
  start("CONNECT 2400", 300);
  node_config* c = call_waiting_at_logon();
  ASSERT_NE(c, nullptr);
  // The name, and an XOFF right behind it: the next prompt is held.
  tell_modem("send Somebody\\r\\x13");
  ASSERT_TRUE(modem.wait_output("Somebody", 10000)) << dump();
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.bbs / "300.usr"); }, 10000)) << dump();
  EXPECT_FALSE(modem.wait_output("Press ENTER", 1500)) << "output went on under XOFF";
  ASSERT_EQ(node2_sessions().size(), 1u);
  ASSERT_EQ(c->SESSION_STATE, SESSION_SERIAL);

  auto took = hang_up(c);
  EXPECT_GE(took.count(), 0) << dump();
  // The watch looks at each node in turn, about 100 ms each.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(modem.output().find("Press ENTER"), std::string::npos);
  // Re-armed: the line opened and the modem set up again.
  EXPECT_TRUE(wait_until([&] { return logged("* line opened", 2) && logged("< ATS0=1", 3); }, 20000))
      << dump();
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(2); }, 10000));
  EXPECT_FALSE(fs::exists(d.bbs / "300.usr"));
}
