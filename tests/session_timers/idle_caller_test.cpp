// A caller on the demo system's pipe node who types nothing, with the
// session's clock run twenty times as fast: before the logon he hears two
// bells and is logged off at three minutes; logged on with no time left,
// he is warned and logged off at the first minute check.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "tests/session_timers/session_setup.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace std::chrono;

namespace {

constexpr int RATE = 20;

struct SessionTimers : ::testing::Test {
  DemoSystem d;
  node_config* c = nullptr;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    if (!timers::run_sessions_fast(RATE)) GTEST_SKIP() << "faketime is not installed";
  }
  void TearDown() override { timers::run_sessions_at_real_speed(); }
  void start() {
    ASSERT_TRUE(d.start_tarn());
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000))
        << d.tarn.output();
    c = d.image(NODE1);
    ASSERT_NE(c, nullptr);
  }
  std::string activity_log() const {
    std::ifstream f(d.work / "data" / "logs" / "activity.1", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  // Waits for the session to end itself; the node's status lines as they
  // were at that moment (tarn clears them as it re-arms the line).
  bool ended_itself(std::string (&status)[3]) const {
    return wait_until(
        [&] {
          // tarn takes an ended call as soon as the session is gone, maybe
          // before a look sees 255; the status lines stay until the line
          // is re-armed.
          if (c->SESSION_STATE != SESSION_END_NOW &&
              flatten(d.tarn.output()).find("VSESSIONonNode01terminated") == std::string::npos)
            return false;
          for (int i = 0; i < 3; ++i) status[i] = config_text(c->STATUS_LINE[i]);
          return true;
        },
        30000);
  }
  void expect_re_armed() {
    EXPECT_TRUE(screen_shows(d.tarn, "VSESSION on Node01 terminated", 10000));
    EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 10000));
    EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 10000));
    EXPECT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 10000));
  }
};

// What the caller received (his terminal adds a CR before each LF).
std::string received(const PipeCall& call) {
  std::string s = call.caller.output();
  for (std::size_t at; (at = s.find("\r\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

double seconds_since(steady_clock::time_point t0) {
  return duration<double>(steady_clock::now() - t0).count();
}

}  // namespace

TEST_F(SessionTimers, BeforeTheLogonTwoBellsAtTwoMinutesAndTheLogoffAtThree) {
  ASSERT_NO_FATAL_FAILURE(start());
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  auto t0 = steady_clock::now();
  // Waiting at the logon: its usage record is written just before.
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000));
  ASSERT_TRUE(call.caller.wait_output("\a\a", 30000)) << call.caller.output();
  double warned = seconds_since(t0);
  std::string status[3];
  ASSERT_TRUE(ended_itself(status)) << call.caller.output();
  double ended = seconds_since(t0);
  const std::string logoff = "\a\a\r\n\a<< Autologoff due to 3 minutes of inactivity! >>\r\n";
  EXPECT_TRUE(wait_until([&] { return received(call).find(logoff) != std::string::npos; }, 5000))
      << ::testing::PrintToString(received(call));
  // Seconds on the session's clock, from the connect (which comes a
  // little before the session's watch starts).
  EXPECT_GE(warned * RATE, 115) << "bells too early";
  EXPECT_GE(ended * RATE, 175) << "logged off too early";
  EXPECT_GE((ended - warned) * RATE, 50);
  EXPECT_LT(ended * RATE, 400) << "logged off too late";
  // Nobody logged on: the log is opened, but no event is written to it,
  // nor to the status lines.
  EXPECT_TRUE(fs::exists(d.work / "data" / "logs" / "activity.1"));
  EXPECT_EQ(activity_log(), "");
  for (auto& s : status) EXPECT_EQ(s, "");
  expect_re_armed();
  EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 10000));
}

TEST_F(SessionTimers, LoggedOnWithNoTimeLeftTheCallerIsWarnedAndLoggedOffAtTheFirstMinute) {
  // His record holds no minutes, for this call nor for the day.
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("SOMEBODY", "", "LATE", "pw", [](user_rec& r) {
      r.REMAINING = 0;
      r.REMAINING_PERIOD = 0;
    }), 1u);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000));
  Dialogue g(call.caller);
  ASSERT_NO_FATAL_FAILURE(log_on_to_password(g, "/1", "pw"));
  ASSERT_TRUE(g.see("Press ENTER"));
  auto t0 = steady_clock::now();
  std::string status[3];
  ASSERT_TRUE(ended_itself(status)) << call.caller.output();
  EXPECT_GE(seconds_since(t0) * RATE, 30) << "logged off before the first minute check";
  const std::string warning =
      "\a\r\n<<Warning - Your time limit is about to expire. Please log off.>>\r\n";
  const std::string expired = "\a\r\n<<Your time limit for this call has expired - Autologoff!>>\r\n";
  EXPECT_TRUE(wait_until([&] { return received(call).find(warning + expired) != std::string::npos; },
                         5000))
      << ::testing::PrintToString(received(call));
  // The log: the session's header, the logon, then the end with the time
  // of day.
  static const std::regex log(
      "-{60}\r\n"
      "(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday) [0-9]{1,2} [A-Z][a-z]+ 20[0-9]{2}"
      " - [0-9]{2}:[0-9]{2}\\.[0-9]{2}\r\n"
      "[0-9]{2}:[0-9]{2}:[0-9]{2} \"/1\" - SOMEBODY LATE logging on\r\n"
      "([0-9]{2}:[0-9]{2}:[0-9]{2} [^\r]*\r\n)*"
      "[0-9]{2}:[0-9]{2}:[0-9]{2} Session Ended [A-Za-z]+ [0-9]{1,2} [A-Za-z]+ 20[0-9]{2}"
      " - [0-9]{2}:[0-9]{2}\\.[0-9]{2}\r\n");
  std::string text = activity_log();
  EXPECT_TRUE(std::regex_match(text, log)) << ::testing::PrintToString(text);
  // The node's status lines: who is on, his level and rate, the last event.
  EXPECT_EQ(status[0], "/1 - SOMEBODY LATE -   ");
  EXPECT_NE(status[1].find("LVL:10, "), std::string::npos) << status[1];
  EXPECT_NE(status[1].find("BAUD:19200, "), std::string::npos) << status[1];
  EXPECT_EQ(status[2], text.substr(text.rfind("\r\n", text.size() - 3) + 2, status[2].size()));
  EXPECT_NE(status[2].find("Session Ended"), std::string::npos) << status[2];
  expect_re_armed();
}
