// Calls on a serial node through the modem emulator: a call below the
// lowest rate is turned away by the session, one above 32767 bit/s is let
// in; a caller who hangs up while the session waits for the logon is seen
// by tarn's watch.
#include <gtest/gtest.h>

#include <thread>

#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"

using namespace demo;

TEST_F(ModemCall, ACallBelowTheLowestRateIsTurnedAway) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 1200", 2400));
  ASSERT_NO_FATAL_FAILURE(tell_modem("ring"));
  EXPECT_TRUE(screen_shows(modem, "\"Tarn Demo BBS\" doesn't allow calls below 2400 baud", 20000))
      << flatten(modem.output()) << dump();
  // The session ended itself; tarn ends the call and re-arms the line.
  EXPECT_TRUE(wait_until([&] { return logged("* line opened", 2); }, 20000)) << dump();
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 5000));
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(2); }, 10000)) << dump();
  EXPECT_TRUE(d.usage().empty());
}

TEST_F(ModemCall, AHangUpAtTheLogonIsSeenByTheWatch) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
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
  ASSERT_NO_FATAL_FAILURE(tell_modem("ring"));
  EXPECT_TRUE(wait_until([&] { return node2_sessions().size() == 1; }, 20000)) << dump();
  EXPECT_TRUE(d.stop_tarn());
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 5000));
}

// Rates past the signed 16-bit range, on a node that turns away calls
// below 2400 bit/s.
struct FastModemCall : ModemCall, ::testing::WithParamInterface<int> {
  std::string rate() const { return std::to_string(GetParam()); }
};

TEST_P(FastModemCall, TheSessionLetsTheCallerIn) {
  start("CONNECT " + rate(), 2400);
  node_config* c = call_waiting_at_logon();  // the usage record comes after the rate check
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(screen_shows(modem, "Connected at " + rate() + " baud", 5000)) << flatten(modem.output());
  std::uint16_t baud = c->CONNECT_BAUD;
  EXPECT_EQ(baud, GetParam());
  EXPECT_TRUE(node2_sessions().size() == 1 && c->SESSION_STATE == SESSION_SERIAL);
  EXPECT_EQ(flatten(modem.output()).find("doesn'tallowcalls"), std::string::npos) << flatten(modem.output());
}

// A plain call keeps a positive BAUDRATE, cut to the field's 32767.
TEST_P(FastModemCall, TheUsageRecordCountsItAsAPlainCall) {
  install_testbed(d);
  start("CONNECT " + rate(), 2400);
  ASSERT_NE(call_waiting_at_logon(), nullptr);
  tell_modem("send Somebody\\r");
  EXPECT_TRUE(wait_until([&] { return d.usage().size() == 1 && d.usage()[0].IDNUM == 300; }, 10000))
      << dump();
  std::int16_t recorded = d.usage()[0].BAUDRATE;
  EXPECT_EQ(recorded, 32767);
}

INSTANTIATE_TEST_SUITE_P(Rates, FastModemCall, ::testing::Values(38400, 57600));
