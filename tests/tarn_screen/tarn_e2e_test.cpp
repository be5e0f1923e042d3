// tarn in a real terminal (a tmux pane) and without one, on the demo
// installation compiled by maketarn.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/segment.h"
#include "platform/sem.h"
#include "platform/version.h"
#include "tests/tarn_screen/e2e_support.h"

namespace {

using e2e::Install;
using e2e::Tmux;

constexpr const char* kMainSem = "\\SEM\\VORLAN\\MAIN.SEM";

bool main_sem_exists() { return platform::SystemSemaphore::exists(kMainSem); }

// The version text at offset 1 of a node's segment, as another program sees it.
std::string segment_version(int index) {
  platform::Segment seg;
  if (platform::Segment::attach("\\sharemem\\tarndat." + std::to_string(index), seg) != platform::NO_ERROR)
    return "";
  return std::string(static_cast<const char*>(seg.data()) + 1);
}

// The message line: a message of at most 79 characters, column 80 blank.
const std::regex kMessageLine("^[^ ].{78} $");
// Row 0 of a panel shows the node's state.
const std::regex kPanelState("^║(INACTIVE|ACTIVE (PIPE|PORT|CONSOLE) - WAITING FOR CALLS[^║]*) +║ $");

// The screen is drawn and the nodes' panels show their states.
bool screen_up(const Tmux& t) {
  auto rows = t.rows();
  return rows[18].rfind("Command =>", 0) == 0 && rows[20].rfind("COMMAND FORMAT", 0) == 0 &&
         std::regex_match(rows[6], kPanelState) && std::regex_match(rows[14], kPanelState);
}

void start_in_pane(const Tmux& t) {
  t.send("stty -a > before.txt; sh -c 'echo $$ > tarn.pid; exec ./tarn'; echo $? > rc.txt; "
         "stty -a > after.txt");
}

// Waits until the process has gone, so that nothing of it outlives the test.
bool gone(int pid) {
  return e2e::wait_until([&] { return kill(pid, 0) != 0; }, 10000);
}

int pid_of(const Install& in) { return std::atoi(e2e::read_file(in.bbs + "/tarn.pid").c_str()); }

class TarnE2E : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TARN_RUNTIME", in.run.c_str(), 1); }
  Install in;
};

void expect_layout(const std::vector<std::string>& rows) {
  ASSERT_EQ(rows.size(), 25u);
  for (int r = 0; r < 3; ++r) EXPECT_NE(rows[r].find("▀"), std::string::npos) << "logo row " << r + 1;
  EXPECT_NE(rows[3].find(" " + platform::os_version().name + " BBS  v6.00D2 "), std::string::npos) << rows[3];
  EXPECT_EQ(rows[3].find("OS/2"), std::string::npos);
  EXPECT_TRUE(std::regex_search(rows[4], std::regex("^(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day, \\d\\d "
                                                     "(January|February|March|April|May|June|July|"
                                                     "August|September|October|November|December) "
                                                     "\\d{4} - \\d\\d:\\d\\d +$")))
      << rows[4];
  EXPECT_EQ(rows[5].rfind("╔══[Node01]═", 0), 0u) << rows[5];
  EXPECT_NE(rows[5].find("═ Vorlan BBS (r) ═"), std::string::npos);
  const char* seps[] = {"╠══[Node02]═", "╠══[Node03]═"};
  for (int p = 0; p < 3; ++p) {
    int top = 6 + 4 * p;  // 0-based screen row of the panel's first line
    EXPECT_TRUE(std::regex_match(rows[top], kPanelState)) << rows[top];
    for (int r = top; r < top + 3; ++r) {
      EXPECT_EQ(e2e::width(rows[r]), 80u);
      EXPECT_EQ(rows[r].substr(rows[r].size() - 4), "║ ") << "row " << r + 1;
    }
    if (p < 2) {
      EXPECT_EQ(rows[top + 3].rfind(seps[p], 0), 0u) << rows[top + 3];
    }
  }
  EXPECT_EQ(rows[14].rfind("║INACTIVE ", 0), 0u) << "node 3 has no configuration";
  EXPECT_EQ(rows[17].rfind("╚═════", 0), 0u);
  EXPECT_NE(rows[17].find("═╝ "), std::string::npos);
  EXPECT_EQ(rows[18], "Command =>" + std::string(70, ' '));
  EXPECT_TRUE(std::regex_match(rows[19], kMessageLine)) << rows[19];
  EXPECT_EQ(rows[20].rfind("COMMAND FORMAT: X COMMAND  Where 'X' is comport (* = all, *x = either x or *)", 0), 0u);
  EXPECT_EQ(rows[21].rfind(" ie: x bell|nobell│* auto|noauto  │x active|inactive  │* endnow", 0), 0u) << rows[21];
  EXPECT_EQ(rows[24].rfind(" x switch         │x lockout      │* logon [node#]    │*x msg \"msg\"", 0), 0u);
}

TEST_F(TarnE2E, RunsInATerminalAndGivesItBackOnSigterm) {
  Tmux t(in);
  start_in_pane(t);
  ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t); }, 10000)) << e2e::sh("tmux -L " + t.sock + " capture-pane -p -t t");
  ASSERT_NO_FATAL_FAILURE(expect_layout(t.rows()));
  EXPECT_EQ(t.display("#{cursor_flag}"), "0");

  // Other programs see that tarn runs, and its node images.
  EXPECT_TRUE(main_sem_exists());
  EXPECT_EQ(segment_version(0), "6.00D2");
  EXPECT_EQ(segment_version(16), "6.00D2");

  // A second tarn stops at its segments and leaves the first alone.
  std::string out;
  EXPECT_EQ(in.run_tarn("", out), 1);
  EXPECT_NE(out.find("Error - can't allocate shared segment '\\sharemem\\tarndat.0'"), std::string::npos);
  EXPECT_TRUE(main_sem_exists());
  EXPECT_EQ(segment_version(0), "6.00D2");
  EXPECT_TRUE(screen_up(t));
  EXPECT_TRUE(std::regex_match(t.rows()[19], kMessageLine)) << t.rows()[19];

  // Drawn on the alternate screen; its process ID kept for a stop.
  EXPECT_EQ(t.display("#{alternate_on}"), "1");
  EXPECT_EQ(e2e::read_file(in.run + "/tarn.pid"), std::to_string(pid_of(in)) + "\n");

  ASSERT_EQ(kill(pid_of(in), SIGTERM), 0);
  ASSERT_TRUE(e2e::wait_until([&] { return !e2e::read_file(in.bbs + "/after.txt").empty(); }, 10000));
  EXPECT_EQ(e2e::read_file(in.bbs + "/rc.txt"), "0\n");
  EXPECT_EQ(e2e::read_file(in.bbs + "/after.txt"), e2e::read_file(in.bbs + "/before.txt"));
  EXPECT_NE(e2e::read_file(in.bbs + "/after.txt").find(" icanon"), std::string::npos);
  EXPECT_EQ(t.display("#{cursor_flag}"), "1");
  // The shell's own screen is back, with the command that started tarn.
  EXPECT_EQ(t.display("#{alternate_on}"), "0");
  EXPECT_NE(t.rows()[0].find("stty -a > before.txt"), std::string::npos) << t.rows()[0];
  EXPECT_FALSE(main_sem_exists());
  EXPECT_FALSE(std::filesystem::exists(in.run + "/tarn.pid"));
}

// Every signal whose default ends the program gives the terminal back
// first, and the shell's screen comes back.
TEST_F(TarnE2E, GivesTheTerminalBackOnEverySignalThatEndsIt) {
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    for (const char* f : {"/rc.txt", "/before.txt", "/after.txt"}) std::filesystem::remove(in.bbs + f);
    Tmux t(in);
    t.send("ulimit -c 0");
    start_in_pane(t);
    ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t); }, 10000));
    ASSERT_EQ(t.display("#{cursor_flag}"), "0");
    ASSERT_EQ(kill(pid_of(in), sig), 0);
    ASSERT_TRUE(e2e::wait_until([&] { return !e2e::read_file(in.bbs + "/after.txt").empty(); }, 10000));
    EXPECT_EQ(e2e::read_file(in.bbs + "/rc.txt"), std::to_string(128 + sig) + "\n");
    EXPECT_EQ(e2e::read_file(in.bbs + "/after.txt"), e2e::read_file(in.bbs + "/before.txt"));
    EXPECT_EQ(t.display("#{cursor_flag}"), "1");
    EXPECT_EQ(t.display("#{alternate_on}"), "0");
  }
}

// A terminal smaller than the screen shows its top part unscrolled and is
// told so; a resize draws the whole screen again, and a larger one works.
TEST_F(TarnE2E, ATerminalTooSmallIsToldAndAResizeRedraws) {
  Tmux t(in, 80, 24);
  start_in_pane(t);
  const std::string note = "The screen needs 80x25: this terminal has 80x24";
  ASSERT_TRUE(e2e::wait_until([&] {
    auto rows = t.rows();
    return rows[18].rfind("Command =>", 0) == 0 && rows[19].rfind(note, 0) == 0;
  }, 10000)) << e2e::sh("tmux -L " + t.sock + " capture-pane -p -t t");
  auto rows = t.rows();
  EXPECT_EQ(rows[5].rfind("╔══[Node01]═", 0), 0u) << rows[5];
  EXPECT_EQ(rows[23].rfind(" x forceoff", 0), 0u) << "row 24 is not row 25 drawn over it: " << rows[23];

  t.resize(80, 25);
  ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t) && t.rows()[24].rfind(" x switch", 0) == 0; }, 10000))
      << e2e::sh("tmux -L " + t.sock + " capture-pane -p -t t");
  expect_layout(t.rows());
  EXPECT_EQ(t.rows()[19].rfind("The screen fits this terminal (80x25)", 0), 0u) << t.rows()[19];

  t.resize(132, 50);
  ASSERT_TRUE(e2e::wait_until([&] { return t.rows().size() == 50 && screen_up(t); }, 10000));
  rows = t.rows();
  ASSERT_EQ(rows.size(), 50u);
  expect_layout(std::vector<std::string>(rows.begin(), rows.begin() + 25));
  for (std::size_t r = 25; r < rows.size(); ++r) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos) << r;
  ASSERT_EQ(kill(pid_of(in), SIGTERM), 0);
  EXPECT_TRUE(gone(pid_of(in)));
}

// A crash gives the terminal back too, before the default action.
TEST_F(TarnE2E, GivesTheTerminalBackWhenItCrashes) {
  Tmux t(in);
  start_in_pane(t);
  ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t); }, 10000));
  EXPECT_EQ(t.display("#{cursor_flag}"), "0");
  ASSERT_EQ(kill(pid_of(in), SIGSEGV), 0);
  ASSERT_TRUE(e2e::wait_until([&] { return !e2e::read_file(in.bbs + "/after.txt").empty(); }, 10000));
  EXPECT_EQ(e2e::read_file(in.bbs + "/rc.txt"), std::to_string(128 + SIGSEGV) + "\n");
  EXPECT_EQ(e2e::read_file(in.bbs + "/after.txt"), e2e::read_file(in.bbs + "/before.txt"));
  EXPECT_EQ(t.display("#{cursor_flag}"), "1");
}

// Stopped from outside, tarn gives the terminal to the shell; continued,
// it takes it back and draws its screen again.
TEST_F(TarnE2E, StopAndContinue) {
  Tmux t(in);
  t.send("sh -c 'echo $$ > tarn.pid; exec ./tarn'");
  ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t); }, 10000));
  ASSERT_EQ(kill(pid_of(in), SIGTSTP), 0);
  ASSERT_TRUE(e2e::wait_until([&] { return t.display("#{cursor_flag}") == "1"; }, 10000));
  t.send("stty -a > stopped.txt; fg");
  ASSERT_TRUE(e2e::wait_until([&] { return !e2e::read_file(in.bbs + "/stopped.txt").empty(); }, 10000));
  EXPECT_NE(e2e::read_file(in.bbs + "/stopped.txt").find(" icanon"), std::string::npos);
  ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t) && t.display("#{cursor_flag}") == "0"; }, 10000));
  ASSERT_NO_FATAL_FAILURE(expect_layout(t.rows()));
  ASSERT_EQ(kill(pid_of(in), SIGTERM), 0);
  EXPECT_TRUE(gone(pid_of(in)));
}

TEST_F(TarnE2E, StartsCleanlyAfterSigkill) {
  Tmux t(in);
  start_in_pane(t);
  ASSERT_TRUE(e2e::wait_until([&] { return screen_up(t) && main_sem_exists(); }, 10000));
  ASSERT_EQ(kill(pid_of(in), SIGKILL), 0);
  ASSERT_TRUE(e2e::wait_until([&] { return !e2e::read_file(in.bbs + "/rc.txt").empty(); }, 10000));
  EXPECT_FALSE(main_sem_exists());

  std::string out_file = in.root + "/second.out";
  int pid = in.start_tarn_headless(out_file);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(e2e::wait_until([&] { return main_sem_exists(); }, 10000)) << e2e::read_file(out_file);
  EXPECT_EQ(segment_version(1), "6.00D2");
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(e2e::wait_until([&] { return !main_sem_exists(); }, 10000));
  EXPECT_TRUE(gone(pid));
  EXPECT_EQ(e2e::read_file(out_file).find("can't allocate"), std::string::npos);
}

// Cuts a node's configuration file to `size` bytes.
void truncate_config(const Install& in, int number, std::size_t size) {
  e2e::sh("truncate -s " + std::to_string(size) + " " + e2e::quote(in.bbs + "/TARNINIT." + std::to_string(number)));
}

TEST_F(TarnE2E, AShortConfigurationLeavesItsNodeInactiveAndStartUpGoesOn) {
  truncate_config(in, 1, 14522);
  std::string out_file = in.root + "/out";
  int pid = in.start_tarn_headless(out_file);
  ASSERT_TRUE(e2e::wait_until([&] { return main_sem_exists(); }, 10000)) << e2e::read_file(out_file);
  EXPECT_NE(e2e::read_file(out_file).find("Error opening, finding or reading file \"tarninit.1\""),
            std::string::npos);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(e2e::wait_until([&] { return !main_sem_exists(); }, 10000));
  EXPECT_TRUE(gone(pid));
}

TEST_F(TarnE2E, FatalStartUpErrorsEndWithCodeOne) {
  std::string out;
  for (int n : {1, 2, 17}) truncate_config(in, n, 100);
  EXPECT_EQ(in.run_tarn("", out), 1);
  EXPECT_NE(out.find("Error: No Communications ports were opened"), std::string::npos);
  EXPECT_FALSE(main_sem_exists());

  Install other;
  setenv("TARN_RUNTIME", other.run.c_str(), 1);
  // The version text of node 2 says another version.
  e2e::sh("printf '6.00D1' | dd of=" + e2e::quote(other.bbs + "/TARNINIT.2") +
          " bs=1 seek=1 conv=notrunc 2>/dev/null");
  EXPECT_EQ(other.run_tarn("", out), 1);
  EXPECT_NE(out.find("Version Error: TARNINIT.2 is for v6.00D1 - TARN.EXE is for v6.00D2"), std::string::npos);
  EXPECT_FALSE(main_sem_exists());
}

TEST_F(TarnE2E, RefusesToRunFromAnotherDirectory) {
  std::string real = e2e::sh("readlink -f " + e2e::quote(in.bbs + "/tarn"));
  real.pop_back();
  std::string out;
  // No program file here at all.
  e2e::sh("mv " + e2e::quote(in.bbs + "/tarn") + " " + e2e::quote(in.root + "/tarn.link"));
  EXPECT_EQ(in.run_tarn("", out, real), 1);
  EXPECT_NE(out.find("Error: TARN.EXE must be located in and started from current directory!"), std::string::npos);
  // A copy that does not run: it can be opened for writing, so it is not us.
  e2e::sh("cp " + e2e::quote(real) + " " + e2e::quote(in.bbs + "/tarn"));
  EXPECT_EQ(in.run_tarn("", out, real), 1);
  EXPECT_NE(out.find("Error: TARN.EXE must be located in and started from current directory!"), std::string::npos);
  EXPECT_FALSE(main_sem_exists());
}

TEST_F(TarnE2E, VersionArgument) {
  std::string out;
  for (const char* arg : {"/V", "/v", "x/Vy"}) {
    EXPECT_EQ(in.run_tarn(arg, out), 0) << arg;
    EXPECT_EQ(out, "Version 6.00D2\r\n") << arg;
  }
}

}  // namespace
