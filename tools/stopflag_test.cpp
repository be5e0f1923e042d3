/*
 * Tests the two name helpers directly and the programs as child processes in a temporary
 * installation. Install writes the configurations and knows where each flag should appear on the
 * host. Runs that are refused go through run_tool, which returns when they end; runs that wait use
 * Background, so the test can look at the flags or send a signal meanwhile. The waits are real
 * time, so the countdown tests take a minute and half a minute.
 */
#include "tools/stopflag.h"

#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/node_config.h"
#include "common/node_config_io.h"
#include "platform/clock.h"
#include "tools/tool_test_support.h"

namespace tools {
namespace {

using platform::testing::has;
using platform::testing::program_path;
using platform::testing::TempRuntime;
using platform::testing::wait_until;
using testing::run_tool;
using testing::slurp;

// An installation: TARNINIT.n in DIR with SESSION_DIR "C:\SESn\" (drive C
// mapped to DIR), the session directories made.
struct Install {
  TempRuntime tmp;
  std::vector<std::string> env{"TARN_DRIVES=C=" + tmp.path};
  // Without SESSION_DIR the default directory is made on disk. A given one is only written into
  // the configuration, which lets a test name a directory that does not exist.
  void node(int n, const char* version = TARN_VERSION_TEXT, std::string session_dir = "") {
    node_config cfg{};
    set_config_text(cfg.TARN_VERSION, version);
    if (session_dir.empty()) {
      session_dir = "C:\\SES" + std::to_string(n) + "\\";
      std::filesystem::create_directory(tmp / ("SES" + std::to_string(n)));
    }
    set_config_text(cfg.SESSION_DIR, session_dir);
    ASSERT_EQ(save_node_config(tmp / ("TARNINIT." + std::to_string(n)), cfg), 0);
  }
  // The host path of the file the program calls "C:\SESn\name.n", with the drive replaced by the
  // temporary directory.
  std::string flag(int n, const char* name = "stoptarn") const {
    return tmp / ("SES" + std::to_string(n) + "/" + name + "." + std::to_string(n));
  }
  bool exists(const std::string& path) const { return std::filesystem::exists(path); }
};

// A run of PROGRAM in the background, its output in a file.
struct Background {
  platform::testing::Child child;
  std::string out_path;
  Background(const Install& in, const std::string& program, const std::vector<std::string>& args) {
    using namespace platform;
    out_path = in.tmp / ".bg-out";
    File out;
    EXPECT_EQ(os_open(out_path, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, out), 0);
    ProcessOptions opts;
    // The child's standard output goes straight to the file, so out() can be read both during the
    // run and after it.
    opts.inherit_as(out.fd(), 1);
    opts.cwd = in.tmp.path;
    opts.env = in.env;
    std::vector<std::string> argv{program_path(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(child.start(argv, opts));
  }
  std::string out() const { return slurp(out_path); }
};

// Covers a version with and without a letter, and a directory with and without its final
// backslash, which must not be doubled.
TEST(Stopflag, NamesAndVersions) {
  EXPECT_EQ(cut_version("6.00D2"), "6.00");
  EXPECT_EQ(cut_version("6.00D1"), "6.00");
  EXPECT_EQ(cut_version("6.01"), "6.01");
  EXPECT_EQ(flag_path("C:\\BBS\\SES", "stoptarn", 3), "C:\\BBS\\SES\\stoptarn.3");
  EXPECT_EQ(flag_path("C:\\BBS\\SES\\", "rjestop", 17), "C:\\BBS\\SES\\rjestop.17");
}

TEST(Stopflag, WrongUse) {
  Install in;
  // Node 1 is set up properly, so a refusal below comes from the arguments and not from a missing
  // configuration.
  in.node(1);
  // bad_node marks the numbers just outside 1 to 17, which get the node message before the usage.
  // The other rows get the usage alone.
  const struct { const char* program; std::vector<std::string> args; bool bad_node; } table[] = {
      {"stoptarn", {}, false},       {"stoptarn", {"1"}, false},     {"stoptarn", {"3", "0"}, false},
      {"stoptarn", {"x", "1"}, false}, {"stoptarn", {"1", "-1"}, false}, {"stoptarn", {"18", "1"}, true},
      {"stoptarn", {"0", "1"}, true}, {"rjestop", {}, false},        {"rjestop", {"18"}, true},
      {"rjestop", {"a"}, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.program) + " " + (row.args.empty() ? "" : row.args[0]));
    auto r = run_tool(row.program, row.args, in.tmp.path, in.env);
    EXPECT_EQ(r.code, 1);
    const std::string banner = std::string(row.program) == "stoptarn" ? "\r\nSTOPTARN v6.00\r\n\r\n"
                                                                        : "\r\nRJESTOP v6.00\r\n\r\n";
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the banner.
    EXPECT_EQ(r.out.rfind(banner, 0), 0u) << r.out;
    EXPECT_EQ(has(r.out, "Error: Invalid Node#\r\n\r\n"), row.bad_node) << r.out;
    EXPECT_TRUE(has(r.out, "Syntax:  " + std::string(row.program) + "  x")) << r.out;
    EXPECT_FALSE(has(r.out, "LOCLNODE") || has(r.out, ".EXE")) << r.out;
    EXPECT_FALSE(in.exists(in.flag(1)) || in.exists(in.flag(1, "rjestop")));
  }
  // Correct arguments for a node without a configuration: the missing file is named first, then
  // the run gives up because the range held no other.
  auto r = run_tool("stoptarn", {"2", "1"}, in.tmp.path, in.env);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "<< File \"tarninit.2\" not found >>\r\nConfiguration(s) TARNINIT.x not found\r\n"))
      << r.out;
}

// Every configuration is checked before a flag is written: a later node's
// version or a flag that cannot be made leaves no flag behind.
TEST(Stopflag, RefusedBeforeAnyFlagStays) {
  Install in;
  in.node(1);
  // Node 1 comes first and is valid, so its missing flag afterwards shows that the versions of all
  // nodes are compared before anything is written.
  in.node(2, "6.01");
  auto r = run_tool("stoptarn", {"*", "1"}, in.tmp.path, in.env);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "\r\nVersion Error: TARNINIT=v6.01, STOPTARN=v6.00\r\n")) << r.out;
  EXPECT_FALSE(in.exists(in.flag(1)));

  // The version is right now but the directory does not exist. Node 1's flag has been written by
  // the time node 2's fails, so this checks its removal.
  in.node(2, TARN_VERSION_TEXT, "C:\\NOWHERE\\");
  r = run_tool("rjestop", {"*"}, in.tmp.path, in.env);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "Error - Can't create C:\\NOWHERE\\rjestop.2\r\n")) << r.out;
  EXPECT_FALSE(in.exists(in.flag(1, "rjestop")));
  // The warning is printed only after every flag has been written.
  EXPECT_FALSE(has(r.out, "WARNING"));
}

// A whole minute: the flag is there while stoptarn counts down, gone when
// it ends at 0:00.  A configuration of another build of the same version
// is taken.
TEST(Stopflag, StoptarnCountsDownAndRemoves) {
  Install in;
  in.node(1, "6.00D1");
  in.node(2);
  // Taken before the child starts, so the measured time covers the whole countdown. The check for
  // 59000 ms leaves a second of slack below the 60 seconds.
  const std::int64_t start = platform::monotonic_ms();
  Background bg(in, "stoptarn", {"*", "1"});
  // Both flags must be present at the same moment, while the program is still counting.
  ASSERT_TRUE(wait_until([&] { return in.exists(in.flag(1)) && in.exists(in.flag(2)); }, 5000));
  EXPECT_EQ(slurp(in.flag(1)), " ");
  // Fifteen seconds more than the countdown needs, to allow for a slow start.
  EXPECT_EQ(bg.child.wait(75000), 0);
  EXPECT_GE(platform::monotonic_ms() - start, 59000);
  EXPECT_FALSE(in.exists(in.flag(1)) || in.exists(in.flag(2)));
  const std::string out = bg.out();
  // "*" stands for nodes 1 to 17, and each of the fifteen without a configuration is reported
  // without ending the run.
  for (int n = 3; n <= 17; ++n)
    EXPECT_TRUE(has(out, "<< File \"tarninit." + std::to_string(n) + "\" not found >>\r\n")) << n;
  EXPECT_TRUE(has(out, "otherwise tarn programs\r\n         will fail to run.\r\n\r\n"
                       "Waiting 1 minutes to resume normal BBS operation\r\n\r\n" +
                           std::string(17, ' ') + "\r0:59\r0:58\r"))
      << out;
  EXPECT_TRUE(has(out, "0:01\r0:00\rSTOPTARN program completed normally.\r\n")) << out;
}

TEST(Stopflag, RjestopWaitsThirtySeconds) {
  Install in;
  in.node(4);
  Background bg(in, "rjestop", {"4"});
  ASSERT_TRUE(wait_until([&] { return in.exists(in.flag(4, "rjestop")); }, 5000));
  EXPECT_EQ(bg.child.wait(45000), 0);
  EXPECT_FALSE(in.exists(in.flag(4, "rjestop")));
  EXPECT_TRUE(has(bg.out(), "Waiting 30 seconds for all rjewatch programs to respond...\r\n30\r29\r"));
  // The last number shown is 01, directly followed by the closing message.
  EXPECT_TRUE(has(bg.out(), "02\r01\rRJESTOP program completed normally.\r\n")) << bg.out();
}

// Stopped in the middle, by the operator's Ctrl-C, a SIGTERM or any other
// signal that ends them, the programs still remove their flags.
TEST(Stopflag, SignalsRemoveTheFlags) {
  Install in;
  in.node(1);
  // Each of these ends a process by default, so an uncaught one would leave the flag file behind.
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGHUP, SIGPIPE, SIGRTMIN}) {
    for (const char* program : {"stoptarn", "rjestop"}) {
      SCOPED_TRACE(std::string(program) + " " + std::to_string(sig));
      const std::string flag = in.flag(1, program);
      // Five minutes for stoptarn and thirty seconds for rjestop are both longer than the test
      // waits, so the countdown cannot end by itself first.
      Background bg(in, program, std::string(program) == "stoptarn" ? std::vector<std::string>{"1", "5"}
                                                                    : std::vector<std::string>{"1"});
      // The flag also tells that the signals are already caught, since run() arranges that before
      // it writes the first one.
      ASSERT_TRUE(wait_until([&] { return in.exists(flag); }, 5000));
      // SIGINT arrives after the first second of the countdown has passed, the others within it,
      // so both a later and the first wait are interrupted.
      platform::sleep_ms(sig == SIGINT ? 1200 : 100);
      ASSERT_EQ(::kill(bg.child.pid, sig), 0);
      // The exit code 1 shows that the program returned by its own path and was not killed by the
      // signal.
      EXPECT_EQ(bg.child.wait(5000), 1);
      EXPECT_FALSE(in.exists(flag));
      EXPECT_TRUE(has(bg.out(), "interrupted: flag files removed.\r\n")) << bg.out();
    }
  }
}

}  // namespace
}  // namespace tools
