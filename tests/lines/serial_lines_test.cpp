// tarn's serial nodes against the modem emulator.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/npipe.h"
#include "platform/version.h"
#include "tests/lines/lines_support.h"

namespace {

using lines::greeting_after;
using platform::testing::has;
using platform::testing::wait_until;

// Node 2 on the emulator with quick modem delays; the modem answers
// after `rings` rings (ATZ forgets it, so REINIT says it again).
std::map<std::string, std::string> serial_node(int rings) {
  const std::string s0 = "S0=" + std::to_string(rings);
  return {{"DEVICENAME", "modem2"}, {"PROGRAM_DIR", "C:\\stub"}, {"ESC_GRDTIME", "300"},
          {"DELAY1", "20"},         {"DELAY2", "20"},            {"DELAY3", "20"},
          {"STARTUP1", "AT&F"},     {"STARTUP2", "ATE0 V1 Q0"},  {"STARTUP3", "AT" + s0},
          {"REINIT", "ATM0" + s0},       {"ERRORCHECK", "y"}};
}

std::vector<std::string> startup_strings(int rings) {
  const std::string s0 = "S0=" + std::to_string(rings);
  return {"<+++>", "ATH0", "ATZ", "AT&F", "ATE0 V1 Q0", "AT" + s0, "ATM0" + s0};
}
std::vector<std::string> reinit_strings(int rings) {
  return {"<+++>", "ATH0", "ATZ", "ATM0S0=" + std::to_string(rings)};
}

std::string banner() {
  platform::OsVersion os = platform::os_version();
  return "\fVORLAN BBS (r) ver 6.00D2 - Running under " + os.name + " v" + std::to_string(os.major) + "." +
         std::to_string(os.minor) + "\r\n";
}

// After its last string tarn reads the line dry (up to the read time-out
// after the last byte): a ring in that time would be read away with it.
void let_modem_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2000)); }

TEST(SerialLines, StartupRingsConnectAndReArm) {
  lines::Install in;
  ASSERT_TRUE(in.make_node(2, true, serial_node(2)));
  const auto kStartup = startup_strings(2);
  const auto kReinit = reinit_strings(2);
  in.make_stub_session(3);
  lines::Install::Modem modem;
  in.start_modem(2, modem, "CONNECT 2400");
  ASSERT_TRUE(in.start_tarn());

  // The start-up strings, in order.
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= kStartup.size(); }, 20000))
      << modem.logged();
  EXPECT_EQ(modem.commands(), kStartup);
  let_modem_settle();

  // One ring is not a call: the node goes on waiting.
  modem.control_line("ring 1");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(modem.captured(), "");
  ASSERT_NE(in.image(2), nullptr);
  EXPECT_EQ(in.image(2)->SESSION_STATE, 0);

  // The modem answers on the second ring: banner and rate for the caller.
  modem.control_line("ring 3");
  ASSERT_TRUE(wait_until([&] { return has(modem.captured(), "Connected at 2400 baud\r\n"); }, 15000))
      << modem.logged();
  const std::string blanks = std::string(80, ' ') + "\r\n\r\n";
  EXPECT_EQ(modem.captured(), "\x05\x08\x05\x08\r\n" + blanks + blanks + banner() + "Connected at 2400 baud\r\n");
  node_config* c = in.image(2);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+c->CONNECT_BAUD, 2400);
  EXPECT_EQ(c->EC_CONNECT, 0);
  EXPECT_EQ(c->SESSION_STATE, SESSION_SERIAL);

  // The session ends: the line is closed (the modem hangs up), opened
  // again and the modem re-initialised.
  std::vector<std::string> after = kStartup;
  after.insert(after.end(), kReinit.begin(), kReinit.end());
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= after.size(); }, 20000)) << modem.logged();
  EXPECT_EQ(modem.commands(), after);
  EXPECT_TRUE(has(modem.logged(), "* call ended: DTR dropped"));
  let_modem_settle();

  // Re-armed: the next call connects at 38400.
  modem.control_line("connect CONNECT 38400");
  modem.control_line("ring 3");
  ASSERT_TRUE(wait_until([&] { return has(modem.captured(), "Connected at 38400 baud\r\n"); }, 15000))
      << modem.logged();
  EXPECT_EQ(std::uint16_t{in.image(2)->CONNECT_BAUD}, 38400);
  EXPECT_TRUE(in.tarn_running());
}

TEST(SerialLines, ErrorCorrectedCallAndCallerHangingUp) {
  lines::Install in;
  auto keywords = serial_node(1);
  keywords["DTELOCKED"] = "n";  // the port follows the connect rate
  keywords["BAUDRATE"] = "19200";
  ASSERT_TRUE(in.make_node(2, true, keywords));
  const auto kStartup = startup_strings(1);
  const auto kReinit = reinit_strings(1);
  in.make_stub_session(60);
  lines::Install::Modem modem;
  in.start_modem(2, modem, "47");  // ERC_9600 of the demo's modem
  ASSERT_TRUE(in.start_tarn());
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= kStartup.size(); }, 20000));
  let_modem_settle();

  modem.control_line("ring 1");
  ASSERT_TRUE(wait_until([&] { return has(modem.captured(), " baud\r\n"); }, 15000)) << modem.logged();
  EXPECT_EQ(modem.captured(), "\x05\x08\x05\x08\r\n" + banner() +
                                  "Modem Error Correction Detected. Connected at 9600 baud\r\n");
  node_config* c = in.image(2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->EC_CONNECT, 1);
  EXPECT_EQ(+c->CONNECT_BAUD, 9600);
  {
    // The terminal's settings are shared by all who hold it open.
    int fd = ::open(modem.link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
    ::close(fd);
  }

  // The caller hangs up: carrier lost, the session stopped, the line
  // opened again at the emulator's new terminal and re-initialised once.
  auto before = modem.commands().size();
  modem.control_line("hangup");
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= before + kReinit.size(); }, 20000))
      << modem.logged();
  std::vector<std::string> cmds = modem.commands();
  EXPECT_EQ(std::vector<std::string>(cmds.begin() + static_cast<long>(before), cmds.end()), kReinit);
  EXPECT_TRUE(wait_until([&] { return in.image(2)->SESSION_STATE == 0; }, 5000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(modem.commands().size(), before + kReinit.size()) << "re-armed once";
}

}  // namespace

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr long kRoundMs = 17 * 125;
constexpr long kSlackMs = 1000;

TEST(SerialLines, ModemStartupAndReArmHoldUpNoPipeNode) {
  lines::Install in;
  auto keywords = serial_node(1);
  for (const char* k : {"DELAY1", "DELAY2", "DELAY3"}) keywords[k] = "1000";
  keywords["ESC_GRDTIME"] = "1000";
  ASSERT_TRUE(in.make_node(2, true, keywords));
  ASSERT_TRUE(in.make_node(1, false, {{"DEVICENAME", "\\PIPE\\NODE1"}, {"PROGRAM_DIR", "C:\\stub"}}));
  in.make_stub_session(2);
  lines::Install::Modem modem;
  in.start_modem(2, modem, "CONNECT 2400");
  ASSERT_TRUE(in.start_tarn());

  // The modem's start-up takes seconds; the pipe's caller is greeted meanwhile.
  long during_startup = greeting_after("\\PIPE\\NODE1", 20000);
  EXPECT_GE(during_startup, 0);
  EXPECT_LE(during_startup, kRoundMs + kSlackMs);
  const auto kStartup = startup_strings(1);
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= kStartup.size(); }, 30000)) << modem.logged();
  EXPECT_EQ(modem.commands(), kStartup);
  let_modem_settle();

  // A call on the modem; when it ends the modem is re-initialised, again
  // for seconds, and again the pipe's caller is greeted meanwhile.
  modem.control_line("ring 1");
  ASSERT_TRUE(wait_until([&] { return has(modem.captured(), "Connected at 2400 baud\r\n"); }, 15000))
      << modem.logged();
  ASSERT_TRUE(wait_until([&] { return has(modem.logged(), "* call ended: DTR dropped"); }, 20000));
  long during_rearm = greeting_after("\\PIPE\\NODE1", 20000);
  EXPECT_GE(during_rearm, 0);
  EXPECT_LE(during_rearm, kRoundMs + kSlackMs);
  std::vector<std::string> after = kStartup;
  for (const auto& s : reinit_strings(1)) after.push_back(s);
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= after.size(); }, 30000)) << modem.logged();
  EXPECT_EQ(modem.commands(), after);
  EXPECT_TRUE(in.tarn_running());
}

TEST(SerialLines, HangUpEscapeReachesAModemThatIgnoresDtr) {
  lines::Install in;
  auto keywords = serial_node(1);
  keywords["STARTUP3"] = "AT&D0S0=1";
  keywords["REINIT"] = "ATM0&D0S0=1";
  ASSERT_TRUE(in.make_node(2, true, keywords));
  in.make_stub_session(2);
  lines::Install::Modem modem;
  in.start_modem(2, modem, "CONNECT 2400");
  ASSERT_TRUE(in.start_tarn());
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= 7; }, 20000)) << modem.logged();
  let_modem_settle();

  for (int call = 1; call <= 2; ++call) {
    const auto before = modem.commands().size();
    modem.control_line("ring 1");
    ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= before + 4; }, 30000))
        << "call " << call << ": " << modem.logged();
    // The modem kept the call when the line closed; the escape, between
    // two guard times and without a CR, took it to command mode, and ATH0
    // hung up.
    std::vector<std::string> cmds = modem.commands();
    EXPECT_EQ(std::vector<std::string>(cmds.begin() + static_cast<long>(before), cmds.end()),
              (std::vector<std::string>{"<+++>", "ATH0", "ATZ", "ATM0&D0S0=1"}))
        << modem.logged();
    EXPECT_TRUE(has(modem.logged(), "* DTR dropped: ignored (&D0)"));
    EXPECT_TRUE(has(modem.logged(), "* call ended: ATH")) << modem.logged();
    EXPECT_FALSE(has(modem.captured(), "ATH0")) << "the commands after the escape went to the modem";
    let_modem_settle();
  }
  EXPECT_EQ(count_of(modem.captured(), "Connected at 2400 baud\r\n"), 2u);
}

TEST(SerialLines, DemoModemSettingsAnswerCallAfterCall) {
  lines::Install in;
  // The demo's node 2 as it ships, on the emulator.
  ASSERT_TRUE(in.make_node(2, true, {{"DEVICENAME", "modem2"}, {"PROGRAM_DIR", "C:\\stub"}}));
  in.make_stub_session(2);
  lines::Install::Modem modem;
  in.start_modem(2, modem, "CONNECT 2400");
  ASSERT_TRUE(in.start_tarn());
  ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= 7; }, 30000)) << modem.logged();
  let_modem_settle();
  for (int call = 1; call <= 2; ++call) {
    modem.control_line("ring 1");
    ASSERT_TRUE(wait_until(
        [&] { return count_of(modem.captured(), "Connected at 2400 baud\r\n") == static_cast<std::size_t>(call); },
        20000))
        << "call " << call << ": " << modem.logged();
    ASSERT_TRUE(wait_until([&] { return modem.commands().size() >= 7 + 4 * static_cast<std::size_t>(call); }, 30000))
        << modem.logged();
    let_modem_settle();
  }
  EXPECT_TRUE(in.tarn_running());
}

}  // namespace
