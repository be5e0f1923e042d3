// Calls on a serial node through the modem emulator: a call below the
// lowest rate is turned away by the session; a caller who hangs up while
// the session waits for the logon is seen by tarn's watch.
#include <gtest/gtest.h>

#include <thread>

#include "tests/sessions/modem_call.h"

using namespace demo;

TEST_F(ModemCall, ACallBelowTheLowestRateIsTurnedAway) {
  start("CONNECT 1200", 2400);
  tell_modem("ring");
  EXPECT_TRUE(screen_shows(modem, "\"Tarn Demo BBS\" doesn't allow calls below 2400 baud", 20000))
      << flatten(modem.output()) << dump();
  // The session ended itself; tarn ends the call and re-arms the line.
  EXPECT_TRUE(wait_until([&] { return logged("* line opened", 2); }, 20000)) << dump();
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 5000));
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(2); }, 10000)) << dump();
  EXPECT_TRUE(d.usage().empty());
}

TEST_F(ModemCall, AHangUpAtTheLogonIsSeenByTheWatch) {
  start("CONNECT 2400", 300);
  node_config* c = call_waiting_at_logon();
  ASSERT_NE(c, nullptr);
  auto took = hang_up(c);
  EXPECT_GE(took.count(), 0);
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  // The line is re-armed: opened again, the modem set up again (once at
  // start, once by the re-arm, after the start-up's own re-init), and the
  // next call works.
  EXPECT_TRUE(wait_until([&] { return logged("* line opened", 2) && logged("< ATS0=1", 3); }, 20000))
      << dump();
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(2); }, 10000));
  // tarn lets the modem settle after its re-init and drops what came
  // meanwhile; a ring in that time would go unanswered.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  tell_modem("ring");
  EXPECT_TRUE(wait_until([&] { return node2_sessions().size() == 1; }, 20000)) << dump();
  EXPECT_TRUE(d.stop_tarn());
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 5000));
}
