// The modem dialogue against the modem emulator on a pseudo-terminal.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "supervisor/modem.h"
#include "supervisor/modem_fixture.h"
#include "supervisor/session_host.h"

namespace {

using linetest::TempDir;

// One emulator process with its files in a directory of its own. Tests open link as the port, give
// orders through control and read back what the modem received from log and what the caller's side
// got from capture. dir is declared first because the paths are built from it, and so it is also
// destroyed last, after the child.
struct EmulatedModem {
  TempDir dir;
  linetest::Child emu;
  std::string link = dir / "m", control = dir / "ctl", log = dir / "log", capture = dir / "cap";
  explicit EmulatedModem(const std::string& connect) {
    emu.start({linetest::bin_path("modem_emulator"), "--link", link, "--control",
                           control, "--log", log, "--capture", capture, "--connect", connect,
                           "--ring-interval", "200", "--answer-delay", "50", "--escape-guard", "200",
                "--quiet"});
  }
  // To be checked before the port is opened, because the link need not exist yet when the
  // constructor returns.
  bool ready() const {
    return linetest::wait_until([&] { return std::filesystem::exists(link); }, 5000);
  }
  void ring(int n) const { linetest::append_file(control, "ring " + std::to_string(n) + "\n"); }
  std::vector<std::string> commands() const { return linetest::received_commands(linetest::read_file(log)); }
};

// The idle step's reading of result lines, until a line gives a rate (or
// the time is up).  The result lines seen go to `lines`.
std::int32_t wait_for_connect(node_line& line, const node_config& cfg, std::vector<std::string>& lines,
                              int ms) {
  result_collector rc;
  const auto until = platform::monotonic_ms() + ms;
  while (platform::monotonic_ms() < until) {
    char c;
    // The short read lets the loop look at the deadline again even when the line is silent.
    if (!line.read_byte(c, 50)) continue;
    if (!rc.feed(c)) continue;
    // The LF after a CR ends an empty line, which would otherwise be listed among the results.
    if (rc.line[0] == 0) continue;
    lines.emplace_back(rc.line);
    // A line such as RING has rate 0 and keeps the loop going; a negative rate counts as a connect
    // too.
    if (std::int32_t rate = result_line_rate(rc.line, cfg)) return rate;
  }
  return 0;
}

// Reads result lines until `want` comes.
bool wait_for_result(node_line& line, const std::string& want, int ms) {
  result_collector rc;
  const auto until = platform::monotonic_ms() + ms;
  while (platform::monotonic_ms() < until) {
    char c;
    // Only an exact match counts, so echoed commands and other results are passed over.
    if (line.read_byte(c, 50) && rc.feed(c) && want == rc.line) return true;
  }
  return false;
}

// Follows one node through a whole call on the same line object: opening, start-up, rings, banner,
// hang-up, and opening again for the next caller.
TEST(ModemDialogue, StartupRingsConnectBannerAndReinit) {
  linetest::TarnReset reset;
  std::vector<std::string> messages;
  session_host().show_message = [&](std::string_view t) { messages.emplace_back(t); };
  EmulatedModem modem("CONNECT 2400");
  ASSERT_TRUE(modem.ready());
  node_config cfg = linetest::emulator_config(modem.link);
  node_line line;
  ASSERT_EQ(open_serial_port(cfg, line, 0), platform::NO_ERROR);
  EXPECT_EQ(messages.back(), "Opened \"" + modem.link + "\" (Node01)\r\n");

  send_modem_startup_strings(line, cfg, 0);
  // The escape is listed as <+++>. After it come hang-up, reset, the three start-up strings and
  // the re-initialisation string, so a changed order in the sequence fails here.
  const std::vector<std::string> startup = {"<+++>", "ATH0", "ATZ", "ATE0V1Q0", "ATS0=2", "AT&C1&D2", "ATM0"};
  EXPECT_EQ(modem.commands(), startup);

  // Two rings, then the modem answers by itself (S0=2).
  modem.ring(3);
  std::vector<std::string> lines;
  std::int32_t rate = wait_for_connect(line, cfg, lines, 5000);
  EXPECT_EQ(rate, 2400);
  EXPECT_EQ(lines, (std::vector<std::string>{"RING", "RING", "CONNECT 2400"}));
  EXPECT_TRUE(line.alive());

  EXPECT_EQ(send_connect_banner(line, cfg, rate), 2400);
  EXPECT_EQ(cfg.EC_CONNECT, 0);
  // Two line ends after the blanks, one from the text itself and one from send_line.
  const std::string blanks = std::string(80, ' ') + "\r\n\r\n";
  const std::string expected = "\x05\x08\x05\x08\r\n" + blanks + blanks + banner_text(platform::os_version()) +
                               "\r\nConnected at 2400 baud\r\n";
  EXPECT_TRUE(linetest::wait_until([&] { return linetest::read_file(modem.capture) == expected; }, 3000))
      << linetest::read_file(modem.capture);

  // After the call: the line closed (DTR drops: the modem hangs up),
  // opened again, and the modem re-initialised without the start-up strings.
  ASSERT_EQ(close_line(line, cfg, 0), platform::NO_ERROR);
  // The emulator has to notice the drop before the port is opened again, since opening raises DTR
  // and could hide it.
  ASSERT_TRUE(linetest::wait_until(
      [&] { return linetest::read_file(modem.log).find("call ended: DTR dropped") != std::string::npos; },
      3000));
  ASSERT_EQ(open_serial_port(cfg, line, 0), platform::NO_ERROR);
  reinit_modem(line, cfg);
  std::vector<std::string> all = startup;
  // The log goes on from the first sequence, so the four commands are expected after the start-up
  // ones.
  for (const char* s : {"<+++>", "ATH0", "ATZ", "ATM0"}) all.emplace_back(s);
  EXPECT_EQ(modem.commands(), all);
}

// Sets the two signs of a rate side by side: the bare code 13 must come out as -9600, and a
// spelled-out 38400 as a plain connect although the error-corrected codes are tried first.
TEST(ModemDialogue, ErrorCorrectedAndFastConnects) {
  const struct { const char* result; std::int32_t rate; const char* tail; } table[] = {
      {"13", -9600, "Modem Error Correction Detected. Connected at 9600 baud\r\n"},
      {"CONNECT 38400", 38400, "Connected at 38400 baud\r\n"},
  };
  for (const auto& row : table) {
    EmulatedModem modem(row.result);
    ASSERT_TRUE(modem.ready());
    node_config cfg = linetest::emulator_config(modem.link);
    // Slot 7 stands for 9600. The line "13" has no CONNECT in it, so parse_connect_speed gives 0
    // and the match reaches this slot.
    std::strcpy(reinterpret_cast<char*>(&cfg.ERC) + ERC_SLOT_OFFSET[7], "13");
    set_config_text(cfg.STARTUP2, "ATS0=1");
    node_line line;
    ASSERT_EQ(open_serial_port(cfg, line, 0), platform::NO_ERROR);
    send_modem_cmd(line, "ATE0S0=1");
    std::vector<std::string> lines;
    // The OK must be read before ringing: it shows that answering at the first ring is set, and it
    // keeps the OK out of the lines read afterwards.
    ASSERT_EQ(wait_for_result(line, "OK", 3000), true);
    modem.ring(1);
    std::int32_t rate = wait_for_connect(line, cfg, lines, 5000);
    ASSERT_EQ(rate, row.rate) << row.result;
    EXPECT_EQ(send_connect_banner(line, cfg, rate), row.rate < 0 ? -row.rate : row.rate);
    EXPECT_EQ(cfg.EC_CONNECT, row.rate < 0 ? 1 : 0);
    // The capture fills while the emulator runs, so this waits for the end of the last line sent.
    // The result can be dropped because the next check fails with the captured text if it never
    // came.
    std::string cap;
    (void)linetest::wait_until([&] { return (cap = linetest::read_file(modem.capture)).find(" baud\r\n") != std::string::npos; }, 3000);
    EXPECT_TRUE(cap.ends_with(row.tail)) << cap;
    // An error-corrected connect gets no blank lines before the banner.
    EXPECT_EQ(cap.find(std::string(80, ' ')) == std::string::npos, row.rate < 0) << row.result;
  }
}

TEST(ModemDialogue, PortThatCannotOpenMakesTheNodeInactive) {
  linetest::TarnReset reset;
  std::vector<std::string> messages;
  session_host().show_message = [&](std::string_view t) { messages.emplace_back(t); };
  TempDir dir;
  node_config cfg = linetest::emulator_config(dir / "none");
  node_line line;
  auto t0 = platform::monotonic_ms();
  EXPECT_EQ(open_serial_port(cfg, line, 2), platform::ERROR_FILE_NOT_FOUND);
  // The nine 500 ms pauses between attempts give the 4500; the one after the last attempt is not
  // counted in the bound.
  EXPECT_GE(platform::monotonic_ms() - t0, 4500) << "11 attempts, 500 ms apart after the first retry";
  EXPECT_EQ(cfg.ACTIVE, 'n');
  ASSERT_FALSE(messages.empty());
  // The open error is the last message: with no open port, the line parameters are not tried and
  // report nothing.
  EXPECT_EQ(messages.back(), "Error opening \"" + dir / "none" + "\" (rc=2)");
}

}  // namespace
