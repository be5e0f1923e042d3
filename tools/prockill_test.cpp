/*
 * Checks the number parsing by direct calls, and the rest by running the built program as a
 * separate process. A helper collects the exit code and the printed text through a pipe. The later
 * tests start real shells and sleeping processes, give their numbers to the program, and then look
 * at how, or whether, those processes ended.
 */
#include "tools/prockill.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/version.h"

namespace tools {
namespace {

using namespace platform;

std::string prockill_path() {
  // Without TARN_BUILD_DIR the program is looked for below the current directory.
  const char* build = std::getenv("TARN_BUILD_DIR");
  return std::string(build ? build : ".") + "/bin/prockill";
}

// Runs the real program; its exit code and what it printed.
int run_prockill(const std::vector<std::string>& args, std::string& output) {
  File r, w;
  EXPECT_EQ(os_make_pipe(r, w), 0);
  ProcessOptions opts;
  // The pipe's write end becomes the program's standard output.
  opts.inherit_as(w.fd(), 1);
  std::vector<std::string> argv{prockill_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = -1;
  // The program has ended before its output is read, so that output must fit into the pipe's
  // buffer.
  EXPECT_EQ(run_wait(argv, opts, code), 0);
  // With our own write end still open, the read loop below would never see the end of the data.
  w.close();
  output.clear();
  char buf[512];
  std::size_t n = 0;
  while (os_read(r.fd(), buf, sizeof buf, n) == 0 && n > 0) output.append(buf, n);
  return code;
}

// Polls every 10 ms, for processes that are not our children and so cannot be waited for.
bool ends_within(pid_t pid, long ms) {
  for (std::int64_t end = monotonic_ms() + ms; monotonic_ms() < end; sleep_ms(10))
    if (!process_alive(pid)) return true;
  return false;
}

TEST(Prockill, ProcessNumbers) {
  // In "xG1" the G counts as 0 in the sixteens place, which leaves 1. The long row reaches the cap
  // at its fifteenth digit from the right, where the sum would be 2^60 - 1.
  const struct { const char* arg; bool ok; std::int64_t pid; } table[] = {
      {"91", true, 91},     {"x5B", true, 91},     {"X5b", true, 91},    {"X", true, 0},
      {"xG1", true, 1},     {"  +42abc", true, 42}, {"\t-7", true, -7},  {"abc", false, 0},
      {"", true, 0},        {"70000", true, 70000}, {"x11170", true, 0x11170},
      {"X7FFFFFFFFFFFFFFFFFFF", true, std::int64_t(0x7FFFFFFFFFFFFFFF) / 16},
  };
  for (const auto& row : table) {
    // A start value that no row expects, so a parse that leaves pid unset is noticed.
    std::int64_t pid = -99;
    EXPECT_EQ(parse_pid(row.arg, pid), row.ok) << row.arg;
    if (row.ok) {
      EXPECT_EQ(pid, row.pid) << row.arg;
    }
  }
  std::string text = "5b";
  EXPECT_EQ(hexval(text), 91);
  EXPECT_EQ(text, "5B");
}

TEST(Prockill, UsageAndRefusals) {
  std::string out;
  EXPECT_EQ(run_prockill({}, out), 1);
  EXPECT_EQ(out.substr(0, 2), "\r\n");
  EXPECT_NE(out.find("\r\n\r\nSyntax:  PROCKILL  PID\r\n\r\nWhere PID is the Process IDentification # of the "
                     "process to kill.\r\nThe PID is to be supplied as a decimal number, or can be a hex "
                     "number\r\nif you start with the 'X' character. Examples:\r\n\r\n   PROCKILL   91\r\n"
                     "   PROCKILL  x5B\r\n\r\nOn " + platform::os_version().name +
                         ", the command \"ps -e\" lists all currently active processes\r\nand their PID's.\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("OS/2"), std::string::npos);
  std::string usage = out;
  EXPECT_EQ(run_prockill({"proc"}, out), 1);
  // A first letter other than X must give the same text as no argument at all.
  EXPECT_EQ(out, usage);
  // Numbers that would reach a process group, init or nothing at all.
  const struct { const char* arg; const char* line; } refused[] = {
      {"0", "\r\nUnable to Kill Process 0 (rc=303)\r\n"},
      {"X", "\r\nUnable to Kill Process 0 (rc=303)\r\n"},
      {"1", "\r\nUnable to Kill Process 1 (rc=303)\r\n"},
      {"-1", "\r\nUnable to Kill Process -1 (rc=303)\r\n"},
  };
  // PROCTREE is given too, to show that the refusal does not depend on the scope.
  for (const auto& row : refused) {
    EXPECT_EQ(run_prockill({row.arg, "PROCTREE"}, out), 2) << row.arg;
    EXPECT_EQ(out, row.line);
  }
  // Widened before adding 1, so the sum cannot overflow pid_t.
  std::string above = std::to_string(std::int64_t(max_pid()) + 1);
  EXPECT_EQ(run_prockill({above}, out), 2);
  EXPECT_EQ(out, "\r\nUnable to Kill Process " + above + " (rc=303)\r\n");
}

TEST(Prockill, EndsAProcessByDecimalOrHexNumber) {
  // For process 91 these forms give "91", "x5B" and "X5b".
  for (const char* form : {"%d", "x%X", "X%x"}) {
    pid_t pid = 0;
    ASSERT_EQ(run_async({"/bin/sleep", "30"}, {}, pid), 0);
    char arg[32];
    std::snprintf(arg, sizeof arg, form, pid);
    std::string out;
    // A second word other than PROCTREE leaves the scope at the one process.
    EXPECT_EQ(run_prockill({arg, "other-word"}, out), 0) << arg;
    EXPECT_EQ(out, "");
    int code = -1;
    ASSERT_EQ(wait_process(pid, 5000, code), 0);
    // 15 is SIGTERM: the process ended on the request and did not have to be forced.
    EXPECT_EQ(code, 128 + 15);
  }
  // A number that names no process any more.
  pid_t gone = 0;
  int code = -1;
  ASSERT_EQ(run_async({"/bin/true"}, {}, gone), 0);
  // Waiting reaps the process, so its number is free when the program is run on it.
  ASSERT_EQ(wait_process(gone, 5000, code), 0);
  std::string out;
  EXPECT_EQ(run_prockill({std::to_string(gone)}, out), 2);
  EXPECT_EQ(out, "\r\nUnable to Kill Process " + std::to_string(gone) + " (rc=303)\r\n");
}

TEST(Prockill, ProcTreeEndsTheDescendantsProcOnlyTheOne) {
  File r, w;
  ASSERT_EQ(os_make_pipe(r, w), 0);
  ProcessOptions opts;
  // The shell writes its child's number to descriptor 3. Both shells close their copies, so the
  // sleeping child does not hold the pipe open.
  opts.inherit_as(w.fd(), 3);
  // A child that ignores SIGTERM must still end (forced after the grace time).
  const char* script = "sh -c 'trap \"\" TERM; sleep 30' 3>&- & echo $! >&3; exec 3>&-; wait";
  pid_t root = 0, kid = 0;
  ASSERT_EQ(run_async({"/bin/sh", "-c", script}, opts, root), 0);
  w.close();
  // Zero-filled and read one byte short, so atol finds a terminator.
  char buf[32] = {};
  std::size_t n = 0;
  ASSERT_EQ(os_read(r.fd(), buf, sizeof buf - 1, n), 0);
  kid = pid_t(std::atol(buf));
  ASSERT_GT(kid, 1);
  sleep_ms(100);  // let the trap be set

  std::string out;
  EXPECT_EQ(run_prockill({std::to_string(root), "proctree"}, out), 0);
  EXPECT_EQ(out, "");
  int code = -1;
  ASSERT_EQ(wait_process(root, 5000, code), 0);
  // The child belongs to the shell, not to this test, so it is polled.
  EXPECT_TRUE(ends_within(kid, 5000));

  pid_t a = 0;
  ASSERT_EQ(run_async({"/bin/sh", "-c", "sleep 30 & wait"}, {}, a), 0);
  // Gives the shell time to start its child before the descendants are listed.
  sleep_ms(100);
  std::vector<pid_t> kids = process_descendants(a);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(run_prockill({std::to_string(a), "PROC"}, out), 0);
  ASSERT_EQ(wait_process(a, 5000, code), 0);
  EXPECT_TRUE(process_alive(kids[0]));  // PROC leaves the child alone
  // Forced here, or the surviving sleep would outlive the test.
  EXPECT_EQ(kill_process(kids[0], true), 0);
}

}  // namespace
}  // namespace tools
