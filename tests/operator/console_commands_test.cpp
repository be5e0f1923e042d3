// The operator's commands typed at tarn's console on the demo system:
// messages, FORCEOFF, LEVEL and INFO for a caller on the pipe node, CALLS
// for the modem node, END and ENDNOW, and LOGON at the console.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/operator/tarn_pane.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// The demo with the test bed as its session: callers are let in as user
// 300 and stay at the main menu until they send a line (not an empty one).
struct HeldCall : ::testing::Test {
  DemoSystem d;
  TarnPane tarn{d};
  std::unique_ptr<PipeCall> call;

  // What tarn's environment gets besides (its clock).
  virtual std::vector<std::string> tarn_env() const { return {}; }
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    install_testbed(d);
    ::setenv("TESTBED_HOLD", "1", 1);
    ASSERT_TRUE(tarn.start(tarn_env())) << tarn.screen();
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000)) << tarn.screen();
  }
  void TearDown() override { ::unsetenv("TESTBED_HOLD"); }

  // A caller logged on as user 300, held at the main menu.
  node_config* caller_on() {
    call = std::make_unique<PipeCall>(d.pipe_path("\\PIPE\\TARN1"));
    EXPECT_TRUE(call->caller.wait_output("Connected at 19200 baud", 20000)) << call->caller.output();
    EXPECT_TRUE(wait_until([&] { return d.usage().size() >= 1 && node1_sessions(d).size() == 1; }, 10000))
        << running(d);
    EXPECT_EQ(call->caller.type("Somebody\r"), platform::NO_ERROR);
    node_config* c = d.image(NODE1);
    bool on = c && wait_until([&] { return c->CALLER_ID == 300; }, 10000);
    EXPECT_TRUE(on) << running(d);
    // On to the main menu, which holds the call.
    on = on && call->caller.wait_output("Press ENTER", 10000) && call->caller.type("\r") == platform::NO_ERROR;
    EXPECT_TRUE(on) << call->caller.output();
    platform::sleep_ms(300);
    return on ? c : nullptr;
  }
  // Types a command at tarn's console.
  void command(const std::string& line) { tarn.command(line); }
  bool tarn_shows(const std::string& text, int ms = 10000) { return tarn.shows(text, ms); }
  // What the caller received, with the terminal's CR before each LF taken out.
  std::string received() const {
    std::string out = call->caller.output(), plain;
    for (std::size_t k = 0; k < out.size(); ++k)
      if (!(out[k] == '\r' && k + 2 < out.size() && out[k + 1] == '\r' && out[k + 2] == '\n')) plain += out[k];
    return plain;
  }
};

TEST_F(HeldCall, MessageLevelAndInfoReachTheCallAndForceoffEndsIt) {
  node_config* c = caller_on();
  ASSERT_NE(c, nullptr);
  command("1 MSG hello   there");
  ASSERT_TRUE(call->caller.wait_output("<<HELLO THERE>>", 10000)) << call->caller.output();
  platform::sleep_ms(300);
  std::string out = received();
  EXPECT_NE(out.find("\a\r\n\r\n<<HELLO THERE>>\r\n\r\n"), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_TRUE(tarn_shows("Message sent to Node01")) << tarn.screen();

  int before = c->CALLER_LEVEL;
  command("1 LEVEL 77");
  EXPECT_TRUE(tarn_shows("User on Node01 - level changed from " + std::to_string(before) + " to 77"));
  EXPECT_TRUE(tarn_shows("LVL:77")) << tarn.screen();  // the panel, at once

  command("1 INFO");
  EXPECT_TRUE(tarn_shows("*** INFO FOR Node01 (\"\\PIPE\\TARN1\") ***")) << tarn.screen();
  EXPECT_TRUE(tarn_shows("CURRENTLY ACTIVE SESSION #'s: 1"));
  EXPECT_TRUE(tarn_shows("- Strike any Key -"));
  tarn.keys(" ");

  // The caller leaves: his record has the new level.
  ASSERT_EQ(call->caller.type("bye\r"), platform::NO_ERROR);
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty() && !d.user_segment_held(1); }, 15000))
      << running(d) << ::testing::PrintToString(received());
  auto v = users(d);
  ASSERT_EQ(v.size(), 301u);
  EXPECT_EQ(+v[300].LEVEL, 77);

  // The next call is ended by FORCEOFF.
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 15000));
  ASSERT_NE(caller_on(), nullptr);
  command("1 FORCEOFF");
  EXPECT_TRUE(tarn_shows("Emulating Dropped Carrier on Node01"));
  EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
  EXPECT_TRUE(wait_until([&] { return !call->caller.alive(); }, 15000)) << call->caller.output();
  command("1 FORCEOFF");
  EXPECT_TRUE(tarn_shows("No caller online on Node01"));
}

TEST_F(HeldCall, EndWaitsForTheLastCallerAndTarnExitsWithZero) {
  ASSERT_NE(caller_on(), nullptr);
  command("* END");
  EXPECT_TRUE(tarn_shows("TARN set to terminate after last caller disconnects"));
  platform::sleep_ms(1500);
  EXPECT_EQ(tarn.exit_code(), -1) << "the call goes on";
  EXPECT_EQ(node1_sessions(d).size(), 1u);
  ASSERT_EQ(call->caller.type("bye\r"), platform::NO_ERROR);
  ASSERT_TRUE(wait_until([&] { return tarn.exit_code() >= 0; }, 20000)) << tarn.screen();
  EXPECT_EQ(tarn.exit_code(), 0);
  auto v = users(d);
  ASSERT_EQ(v.size(), 301u);
  EXPECT_STREQ(v[300].FIRSTNAME, "Somebody") << "written back before the end";
}

TEST_F(HeldCall, EndNowEndsTheCallAtOnce) {
  ASSERT_NE(caller_on(), nullptr);
  command("* ENDNOW");
  EXPECT_TRUE(tarn_shows("Terminating TARN"));
  ASSERT_TRUE(wait_until([&] { return tarn.exit_code() >= 0; }, 20000)) << tarn.screen();
  EXPECT_EQ(tarn.exit_code(), 0);
  EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 10000)) << running(d);
  EXPECT_TRUE(wait_until([&] { return !call->caller.alive(); }, 10000));
}

// While a caller's session has the terminal (N SWITCH), tarn keeps to its
// own screen: a new status line of the caller's goes onto tarn's panel,
// not across the session's screen, however many rounds the loop makes.
// The hot key gives the terminal back, and tarn's screen comes back whole
// with it.
TEST_F(HeldCall, TarnKeepsToItsOwnScreenWhileASessionHasTheTerminal) {
  node_config* c = caller_on();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(tarn_shows("[Node01]")) << tarn.screen();
  command("1 SWITCH");
  ASSERT_TRUE(wait_until([&] { return tarn.screen().find("[Node01]") == std::string::npos; }, 10000))
      << tarn.screen();
  // As the session would log an event: the panel's second row changes.
  const std::string status = "LVL:77, A STATUS LINE OF THE TEST";
  set_config_text(c->STATUS_LINE[1], std::string_view(status));
  const long until = platform::monotonic_ms() + 5000;  // two rounds of the loop and more
  std::string crossed;
  while (platform::monotonic_ms() < until && crossed.empty()) {
    std::string screen = tarn.screen();
    for (const std::string& own : {status, std::string("[Node01]"), std::string("Command =>")})
      if (screen.find(own) != std::string::npos) crossed = screen;
    platform::sleep_ms(100);
  }
  EXPECT_EQ(crossed, "") << "tarn's screen across the session's";
  tarn.keys("\x1d");  // the hot key
  EXPECT_TRUE(tarn_shows("[Node01]")) << tarn.screen();
  EXPECT_TRUE(tarn_shows(status)) << tarn.screen();
  EXPECT_TRUE(tarn_shows("Command =>")) << tarn.screen();
}

// tarn's clock runs four times as fast from a date no session shows, and
// the sessions' with it, as they share one clock on one machine.
struct HeldCallFastClock : HeldCall {
  std::vector<std::string> tarn_env() const override {
    std::vector<std::string> env = tarn_clock("@2027-03-21 10:00:30 x4");
    if (!env.empty()) env.push_back("FAKETIME_ONLY_CMDS=tarn,vsession");
    return env;
  }
  void SetUp() override {
    if (tarn_env().empty()) GTEST_SKIP() << "faketime is not installed";
    HeldCall::SetUp();
  }
};

// The clock line too: while the terminal is lent, the minutes that pass
// never draw tarn's clock across the session's screen; when it comes
// back the clock shows the time it has come to.
TEST_F(HeldCallFastClock, TheClockLineWaitsWhileASessionHasTheTerminal) {
  ASSERT_TRUE(tarn_shows("21 March 2027 - 10:0", 20000)) << tarn.screen();
  node_config* c = caller_on();
  ASSERT_NE(c, nullptr);
  command("1 SWITCH");
  ASSERT_TRUE(wait_until([&] { return tarn.screen().find("[Node01]") == std::string::npos; }, 10000))
      << tarn.screen() << call->caller.output() << running(d);
  // A minute of tarn's clock goes over.
  const long until = platform::monotonic_ms() + 14000;
  std::string crossed;
  while (platform::monotonic_ms() < until && crossed.empty()) {
    std::string screen = tarn.screen();
    if (screen.find("Sunday, 21 March 2027 -") != std::string::npos) crossed = screen;
    platform::sleep_ms(100);
  }
  EXPECT_EQ(crossed, "") << "tarn's clock across the session's screen";
  tarn.keys("\x1d");  // the hot key
  ASSERT_TRUE(tarn_shows("[Node01]")) << tarn.screen();
  const std::string screen = tarn.screen();
  const std::size_t at = screen.find("21 March 2027 - 10:");
  ASSERT_NE(at, std::string::npos) << screen;
  EXPECT_GE(std::stoi(screen.substr(at + 19, 2)), 1) << screen;
}

struct ModemNode : ModemCall {};

TEST_F(ModemNode, CallsMakesTheNodeMailOnlyAndBack) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
  ASSERT_EQ(d.tarn.type("2 CALLS MAIL\r"), platform::NO_ERROR);
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.bbs / "MAILONLY.2"); }, 10000)) << dump();
  // Only the cells that change are drawn.
  EXPECT_TRUE(screen_shows(d.tarn, "(mail only)", 10000)) << dump();
  ASSERT_EQ(d.tarn.type("2 CALLS ALL\r"), platform::NO_ERROR);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(d.bbs / "MAILONLY.2"); }, 10000)) << dump();
}

// On a fresh demo system the sysop logs on at the console and registers.
TEST(ConsoleLogon, TheSysopRegistersAtTheConsoleAsUserZero) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_TRUE(d.start_tarn());
  // The console node's panel lies outside the window: the pipe node's shows the loop runs.
  ASSERT_TRUE(screen_shows(d.tarn, "ACTIVE PIPE - WAITING FOR CALLS", 20000)) << flatten(d.tarn.output());
  ASSERT_EQ(d.tarn.type("* LOGON\r"), platform::NO_ERROR);
  Dialogue g(d.tarn, true);
  ASSERT_TRUE(g.step("LOGIN: FIRST Name or /id# => ", "Demo\r", 20000));
  ASSERT_TRUE(g.step("MIDDLE Name or initial (X or blank if none) => ", "\r"));
  ASSERT_TRUE(g.step("LAST Name => ", "Sysop\r"));
  ASSERT_TRUE(g.see("welcomes new Sysop Demo Sysop"));
  ASSERT_NO_FATAL_FAILURE(register_caller(g, "master", 0));
  // The console draws only the cells that change: the record shows the rest.
  ASSERT_TRUE(wait_until([&] { return !users(d).empty() && users(d)[0].LEVEL == 9999; }, 20000))
      << flatten(d.tarn.output());
  user_rec sysop = users(d)[0];
  EXPECT_STREQ(sysop.FIRSTNAME, "DEMO");
  EXPECT_STREQ(sysop.LASTNAME, "SYSOP");
}

}  // namespace
