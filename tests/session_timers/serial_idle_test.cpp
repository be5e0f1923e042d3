// Idle callers on the serial node, through the modem emulator, with the
// session's clock run twenty times as fast.  The session's main thread
// waits for keys on the port while its watch threads ask the same port
// for its queues: a silent caller must be logged off at the limit, and a
// caller who types, after a pause or right after his password, never.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/session_timers/session_setup.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace std::chrono;

namespace {

constexpr int RATE = 20;

double session_seconds_since(steady_clock::time_point t0) {
  return duration<double>(steady_clock::now() - t0).count() * RATE;
}

struct SerialIdle : ModemCall {
  void SetUp() override {
    ModemCall::SetUp();
    if (!timers::run_sessions_fast(RATE)) GTEST_SKIP() << "faketime is not installed";
  }
  void TearDown() override { timers::run_sessions_at_real_speed(); }
  bool ended(node_config* c, int ms) {
    return wait_until([&] { return c->SESSION_STATE == SESSION_END_NOW || node2_sessions().empty(); }, ms);
  }
  std::string caller_saw() const { return flatten(modem.output()); }
  // The caller's side: waits for TEXT past what he saw before, then types
  // KEYS (through the emulator, which sends them as they are).
  bool step(const std::string& text, const std::string& keys) {
    const std::string want = flatten(text);
    bool seen = wait_until([&] {
      std::string s = caller_saw();
      std::size_t at = s.find(want, seen_upto);
      if (at == std::string::npos) return false;
      seen_upto = at + want.size();
      return true;
    }, 15000);
    if (seen && !keys.empty()) tell_modem("send " + keys);
    return seen;
  }
  std::size_t seen_upto = 0;
};

}  // namespace

TEST_F(SerialIdle, ASilentCallerAtTheLogonIsLoggedOffAtThreeMinutes) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
  node_config* c = call_waiting_at_logon();
  ASSERT_NE(c, nullptr);
  auto t0 = steady_clock::now();  // a little after the session's watch started
  ASSERT_TRUE(ended(c, 60000)) << dump();
  double took = session_seconds_since(t0);
  EXPECT_TRUE(screen_shows(modem, "<< Autologoff due to 3 minutes of inactivity! >>", 5000)) << caller_saw();
  EXPECT_GE(took, 170) << "logged off too early";
  EXPECT_LT(took, 195) << "logged off too late";
}

// Keys after a pause at the logon, then a caller who keeps typing after
// his password: neither is logged off.  Once he stops, the node's limit
// holds from his last key.
TEST_F(SerialIdle, ACallerWhoTypesIsNeverLoggedOffAndOneWhoStopsIsAtTheLimit) {
  {
    UserWriter w(d, 2);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("SAM", "", "SERIAL", "pw", plain_terminal), 1u);
  }
  d.edit_node(2, [](node_config& n) { n.INACTIVITY_TIMER = 120; });
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
  node_config* c = call_waiting_at_logon();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(step("LOGIN: FIRST Name or /id# => ", "")) << caller_saw();
  std::this_thread::sleep_for(milliseconds(60 * 1000 / RATE));  // a minute's pause
  ASSERT_NO_FATAL_FAILURE(tell_modem("send /1\\r"));
  ASSERT_TRUE(step("Is this correct? (Y/N) => ", "y\\r")) << caller_saw();
  ASSERT_TRUE(step("Password (dots will echo) => ", "pw\\r")) << caller_saw();
  ASSERT_TRUE(step("Press ENTER", "\\r")) << caller_saw();
  // Four session minutes of keys that change nothing: a backspace on the
  // empty command line, every session second.  (Each key once had a
  // chance of meeting a watch thread that read its clock before the key
  // and its look at the port after it.)
  // The limit counts from the last key sent, not from the checks after
  // the loop, which a loaded machine can make take a while.
  auto t0 = steady_clock::now();
  auto last_key = t0;
  while (session_seconds_since(t0) < 240) {
    ASSERT_NO_FATAL_FAILURE(tell_modem("send \\x08"));
    last_key = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(1000 / RATE));
  }
  std::string seen = caller_saw();
  EXPECT_EQ(seen.find("Autologoff"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("CAUTION"), std::string::npos) << seen;
  ASSERT_EQ(node2_sessions().size(), 1u) << dump();
  ASSERT_TRUE(ended(c, 60000)) << dump();
  double took = session_seconds_since(last_key);
  seen = caller_saw();
  EXPECT_NE(seen.find("<<CAUTION:60secondstoautologoffifyoudonotcontinue>>"), std::string::npos) << seen;
  EXPECT_NE(seen.find("<<Autologoffdueto2minutesofinactivity!>>"), std::string::npos) << seen;
  EXPECT_GE(took, 115) << "logged off too early";
  EXPECT_LT(took, 145) << "logged off too late";
}
