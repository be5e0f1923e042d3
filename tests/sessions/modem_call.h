#pragma once
// A call on the demo system's serial node through the modem emulator: the
// node set up to answer the first ring, the emulator's log and control
// FIFO, and a look at the node's session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sessions/demo_system.h"

namespace demo {

inline constexpr int NODE2 = 1;  // index of the serial node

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
  // The demo's serial node on, its modem answering the first ring (the
  // demo keeps that node off), the pipe node off.
  void serial_node(std::int16_t lowest) {
    d.edit_node(1, [](node_config& c) { c.ACTIVE = 'n'; });
    d.edit_node(2, [&](node_config& c) {
      c.ACTIVE = 'y';
      set_config_text(c.DEVICENAME, "modem2");
      set_config_text(c.STARTUP3, "ATS0=1");  // the modem answers the first ring
      set_config_text(c.REINIT, "ATS0=1");    // and again after each call
      c.ANSWERTYPE = 'a';
      c.LOWEST_BAUD = lowest;
    });
    ASSERT_TRUE(d.ok()) << d.error();
  }
  // tarn started once the emulator is up, until the node waits for calls.
  void tarn_waits_for_calls() {
    ASSERT_TRUE(wait_until([&] { return fs::exists(link) && fs::exists(control); }, 10000));
    ASSERT_TRUE(d.start_tarn());
    // The modem is set up and the node waits for calls.
    ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1"); }, 20000)) << dump();
    // tarn draws only the cells that change: after "ACTIVE - SENDING MODEM
    // STARTUP SEQUENCE" the row's "ACTIVE " stays as it is.
    ASSERT_TRUE(screen_shows(d.tarn, "PORT - WAITING FOR CALLS", 20000)) << dump();
  }
  void start(const std::string& connect, std::int16_t lowest) {
    ASSERT_NO_FATAL_FAILURE(serial_node(lowest));
    platform::pty_start how;
    how.program = bin("modem_emulator");
    how.args = {"--link", link.string(), "--control", control.string(), "--log", log.string(),
                "--connect", connect};
    ASSERT_EQ(modem.start(how), platform::NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(tarn_waits_for_calls());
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
  // Lines of the modem's log that hold `text`.
  int times_logged(const std::string& text) const {
    std::ifstream f(log);
    std::string line;
    int n = 0;
    while (std::getline(f, line))
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  bool logged(const std::string& text, int times = 1) const { return times_logged(text) >= times; }
  // Whether tarn's output after byte `from` shows `text` (compared flattened).
  bool shown_since(std::size_t from, const std::string& text, int ms) const {
    std::string want = flatten(text);
    return wait_until([&] { return flatten(d.tarn.output().substr(from)).find(want) != std::string::npos; }, ms);
  }
  void tell_modem(const std::string& command) {
    int fd = ::open(control.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string line = command + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
  }
  // Rings; the node's image once its session waits at the logon (null
  // when it does not come so far).
  node_config* call_waiting_at_logon() {
    tell_modem("ring");
    node_config* c = nullptr;
    bool up = wait_until([&] { return node2_sessions().size() == 1; }, 20000) &&
              (c = d.image(NODE2)) != nullptr &&
              wait_until([&] { return c->SESSION_STATE == SESSION_SERIAL; }, 10000) &&
              wait_until([&] { return d.usage().size() == 1; }, 10000);  // written just before
    EXPECT_TRUE(up) << dump();
    return up ? c : nullptr;
  }
  // Hangs up: the time until the session was seen ended by the watch
  // (SESSION_STATE 255, the session gone); -1 ms when it was not.
  std::chrono::milliseconds hang_up(node_config* c) {
    auto t0 = std::chrono::steady_clock::now();
    tell_modem("hangup");
    // tarn takes the ended call as soon as the session is gone, maybe
    // before a look sees 255 (it then shows 0 and no session).
    // Generous bounds for a loaded machine: the tests that time the
    // hang-up compare the figure themselves.
    bool saw_end = wait_until(
        [&] { return c->SESSION_STATE == SESSION_END_NOW || node2_sessions().empty(); }, 15000);
    bool gone = wait_until([&] { return node2_sessions().empty(); }, 15000);
    if (!saw_end || !gone) return std::chrono::milliseconds(-1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  }
  std::vector<proc> node2_sessions() const {
    std::vector<proc> v;
    for (auto& p : d.processes("vsession"))
      if (p.argv.size() == 2 && p.argv[1] == "\\sharemem\\tarndat.1") v.push_back(p);
    return v;
  }
};

}  // namespace demo
