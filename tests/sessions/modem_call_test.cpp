// Calls on a serial node through the modem emulator: a call below the
// lowest rate is turned away by the session; a caller who hangs up while
// the session waits for the logon is seen by tarn's watch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/sessions/demo_system.h"

using namespace demo;

namespace {

constexpr int NODE2 = 1;  // index of the serial node

struct ModemCall : ::testing::Test {
  DemoSystem d;
  platform::PtySession modem;  // the emulator; its terminal is the caller's
  fs::path link, control, log;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    link = d.bbs / "modem2";
    control = d.work / "m2.ctl";
    log = d.work / "m2.log";
  }
  void start(const std::string& connect, std::int16_t lowest) {
    d.edit_node(1, [](node_config& c) { c.ACTIVE = 'n'; });
    d.edit_node(2, [&](node_config& c) {
      c.ACTIVE = 'y';  // the demo keeps its serial node off
      set_config_text(c.DEVICENAME, "modem2");
      set_config_text(c.STARTUP3, "ATS0=1");  // the modem answers the first ring
      set_config_text(c.REINIT, "ATS0=1");    // and again after each call
      c.ANSWERTYPE = 'a';
      c.LOWEST_BAUD = lowest;
    });
    ASSERT_TRUE(d.ok()) << d.error();
    platform::pty_start how;
    how.program = bin("modem_emulator");
    how.args = {"--link", link.string(), "--control", control.string(), "--log", log.string(),
                "--connect", connect};
    ASSERT_EQ(modem.start(how), platform::NO_ERROR);
    ASSERT_TRUE(wait_until([&] { return fs::exists(link) && fs::exists(control); }, 10000));
    ASSERT_TRUE(d.start_tarn());
    // The modem is set up and the node waits for calls.
    ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1"); }, 20000)) << dump();
    ASSERT_TRUE(screen_shows(d.tarn, "ACTIVE PORT - WAITING FOR CALLS", 20000)) << dump();
  }
  // What tarn showed last and what the modem saw, for a failure.
  std::string dump() const {
    std::ifstream f(log);
    std::string modem_log((std::istreambuf_iterator<char>(f)), {});
    std::string screen = flatten(d.tarn.output());
    if (screen.size() > 1500) screen = screen.substr(screen.size() - 1500);
    std::string running;
    for (auto& p : d.processes()) running += " " + p.argv[0];
    return "tarn: " + screen + "\nmodem: " + modem_log + "\nrunning:" + running;
  }
  bool logged(const std::string& text, int times = 1) const {
    std::ifstream f(log);
    std::string line;
    int n = 0;
    while (std::getline(f, line))
      if (line.find(text) != std::string::npos) ++n;
    return n >= times;
  }
  void tell_modem(const std::string& command) {
    int fd = ::open(control.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string line = command + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
  }
  std::vector<proc> node2_sessions() const {
    std::vector<proc> v;
    for (auto& p : d.processes("vsession"))
      if (p.argv.size() == 2 && p.argv[1] == "\\sharemem\\tarndat.1") v.push_back(p);
    return v;
  }
};

}  // namespace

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
  tell_modem("ring");
  ASSERT_TRUE(wait_until([&] { return node2_sessions().size() == 1; }, 20000)) << dump();
  node_config* c = d.image(NODE2);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(wait_until([&] { return c->SESSION_STATE == SESSION_SERIAL; }, 10000));
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000));  // waiting at the logon
  auto t0 = std::chrono::steady_clock::now();
  tell_modem("hangup");
  bool saw_end = wait_until([&] { return c->SESSION_STATE == SESSION_END_NOW; }, 5000);
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 5000));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(saw_end);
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
