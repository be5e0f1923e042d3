/*
 * Checks the control filter on its own, then runs the real pipe_caller program against a pipe
 * served by the test. The test plays the system: it waits for the caller to open the pipe, sends
 * the greeting, reads the answer letter and then speaks or closes. The outcome is judged by the
 * program's exit code and by what it wrote to its log or its output.
 */
#include "tests/pipe_caller/caller.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/npipe.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace pipecall {
namespace {

using platform::testing::has;
using platform::testing::wait_until;

// The same Out is passed to each feed, so the counts and the text are totals over all the pieces.
TEST(ControlFilter, SplitsGreetingReadRequestsAndText) {
  ControlFilter f;
  ControlFilter::Out out;
  f.feed("\xff", out);
  EXPECT_EQ(out.greetings, 1);
  // The 0xFF at the end is completed by the 0x01 that opens the next piece, and together they are
  // the one read request.
  f.feed("Connected at 19200 baud\r\n\xff", out);
  f.feed("\x01Name? \xff\x02", out);
  EXPECT_EQ(out.text, "Connected at 19200 baud\r\nName? ");
  EXPECT_EQ(out.read_requests, 1);
  // The closing 0xFF 0x02 is a transfer announcement, which is counted here as well as flagged as
  // a download.
  EXPECT_EQ(out.others, 1);
  EXPECT_EQ(out.greetings, 1);

  ControlFilter g;  // a stream that does not open with the greeting
  ControlFilter::Out o2;
  g.feed("hi", o2);
  EXPECT_EQ(o2.greetings, 0);
  EXPECT_EQ(o2.text, "hi");
}

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The program against a pipe served here: the system's end played by the
// test, which greets, takes the answer, then sends SAYS and closes, or
// stays silent.  An expect that times out or that the call's end leaves
// unmet ends the call and the program with 1.
TEST(PipeCaller, AnExpectThatTimesOutOrIsLeftUnmetHangsUpAndFails) {
  const struct {
    const char* name;
    const char* script;
    bool closes;       // the system's end closes after SAYS
    const char* says;
    int exit_code;
    const char* logged;
  } table[] = {
      {"timed out", "timeout 300\nexpect never\n", false, "", 1, "! expect timed out: never"},
      {"unmet", "expect never\n", true, "Hello\r\n", 1, "! expect unmet, the call ended: never"},
      {"met", "expect Hello\n", true, "Hello\r\n", 0, "* closed"},
  };
  // Each row gets a runtime directory, pipe and log of its own, since the program appends to its
  // log and an earlier row's lines would otherwise satisfy a later check.
  for (const auto& row : table) {
    platform::testing::TempRuntime dir;
    platform::NamedPipe pipe;
    ASSERT_EQ(platform::NamedPipe::create(dir / "node", pipe), platform::NO_ERROR);
    std::string script = dir / "script", log = dir / "log";
    std::ofstream(script) << row.script;
    platform::testing::Child caller;
    ASSERT_TRUE(caller.start({platform::testing::program_path("pipe_caller"), "--script", script, "--log", log,
                              "--quiet", dir / "node"}));
    // connect() is repeated until the program has started and opened its end.
    ASSERT_TRUE(wait_until([&] { return pipe.connect() == platform::NO_ERROR; }, 5000)) << row.name;
    platform::PipeConnection& far = pipe.client();
    // This must be the very first byte sent, or it would not count as the greeting.
    ASSERT_EQ(far.write("\xff"), platform::NO_ERROR);
    ASSERT_TRUE(far.wait_input(5000)) << row.name;
    char answer = 0;
    std::size_t got = 0;
    ASSERT_EQ(far.read(&answer, 1, got), platform::NO_ERROR);
    // No --answer is given, so the program's default letter is expected.
    EXPECT_EQ(answer, 'F');
    ASSERT_EQ(far.write(row.says), platform::NO_ERROR);
    if (row.closes) {
      ASSERT_EQ(pipe.disconnect(), platform::NO_ERROR);
    } else {  // the caller hangs up: his end goes
      // The script gives up after 300 ms, and the closing of the caller's end then shows up here
      // as a broken pipe.
      EXPECT_TRUE(wait_until(
          [&] {
            char b;
            std::size_t n = 0;
            return far.read(&b, 1, n) == platform::ERROR_BROKEN_PIPE;
          },
          5000))
          << row.name;
    }
    // In the "met" row the system also closes the pipe, yet the result is 0: a hangup is a failure
    // only while an expect is still open.
    EXPECT_EQ(caller.wait(5000), row.exit_code) << row.name << "\n" << file_text(log);
    EXPECT_TRUE(has(file_text(log), row.logged)) << row.name << "\n" << file_text(log);
  }
}

// Without a script the terminal is told when the system hangs up.
TEST(PipeCaller, SaysTheCallHasEndedWhenTheSystemHangsUp) {
  platform::testing::TempRuntime dir;
  platform::NamedPipe pipe;
  ASSERT_EQ(platform::NamedPipe::create(dir / "node", pipe), platform::NO_ERROR);
  // /dev/null gives end of input at once. The program must stop watching it and stay on the line
  // until the pipe closes.
  platform::File in, out;
  ASSERT_EQ(platform::os_open("/dev/null", platform::OPEN_ACTION_OPEN_IF_EXISTS,
                              platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, in),
            platform::NO_ERROR);
  ASSERT_EQ(platform::os_open(dir / "out", platform::OPEN_ACTION_CREATE_IF_NEW | platform::OPEN_ACTION_REPLACE_IF_EXISTS,
                              platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE, out),
            platform::NO_ERROR);
  platform::ProcessOptions opts;
  opts.inherit_as(in.fd(), 0).inherit_as(out.fd(), 1);
  platform::testing::Child caller;
  ASSERT_TRUE(caller.start({platform::testing::program_path("pipe_caller"), "--raw", dir / "node"}, opts));
  ASSERT_TRUE(wait_until([&] { return pipe.connect() == platform::NO_ERROR; }, 5000));
  platform::PipeConnection& far = pipe.client();
  ASSERT_EQ(far.write("\xff"), platform::NO_ERROR);
  ASSERT_TRUE(far.wait_input(5000));
  char answer = 0;
  std::size_t got = 0;
  ASSERT_EQ(far.read(&answer, 1, got), platform::NO_ERROR);
  ASSERT_EQ(far.write("Goodbye\r\n"), platform::NO_ERROR);
  ASSERT_EQ(pipe.disconnect(), platform::NO_ERROR);
  // With no script there is nothing to fail, so a hangup by the system is a normal end.
  EXPECT_EQ(caller.wait(5000), 0);
  // The text must come through unchanged with the notice after it. The answer letter goes only to
  // the pipe and is not echoed.
  EXPECT_EQ(file_text(dir / "out"), "Goodbye\r\n" + std::string(CALL_ENDED));
}

}  // namespace
}  // namespace pipecall
