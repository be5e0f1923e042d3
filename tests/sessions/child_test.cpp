// Programs run for a caller on the demo's pipe node: what the caller's
// keys become in the program's input, its exit code for the display
// file, and what is left of it when the caller hangs up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

struct ChildCalls : ::testing::Test {
  DemoSystem d;
  fs::path spec;

  // What the testbed's main menu does, and the node before tarn starts.
  virtual const char* menu() const { return "child"; }
  virtual void before_start() {}

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    install_testbed(d);
    spec = d.work / "testbed.child";
    before_start();
    ::setenv("TESTBED_MENU", menu(), 1);
    ::setenv("TESTBED_CHILD_SPEC", spec.c_str(), 1);
    ASSERT_TRUE(d.start_tarn());
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000)) << d.tarn.output();
  }
  void TearDown() override {
    ::unsetenv("TESTBED_MENU");
    ::unsetenv("TESTBED_CHILD_SPEC");
    ::unsetenv("TESTBED_USER_ID");
  }
  void child(const std::string& program, const std::string& args, int flags) {
    std::ofstream(spec) << program << "\n" << args << "\n" << flags << "\n";
  }
  void re_armed() {
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 15000));
  }
  // Logged on as user 300, past the logon's last Press ENTER.
  void logged_on(PipeCall& call) {
    ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
    ASSERT_EQ(call.caller.type("Somebody\r"), platform::NO_ERROR);
    ASSERT_TRUE(call.caller.wait_output("Press ENTER", 10000)) << call.caller.output();
    ASSERT_EQ(call.caller.type("\r"), platform::NO_ERROR);
  }
};

}  // namespace

// Line mode with CR LF line ends and no echo: the program gets the typed
// letters and CR LF; its exit code comes back in TALLY 1.  The program runs
// in the external directory, the session stays in its own, and knows the
// caller it runs for.
TEST_F(ChildCalls, TheKeysReachTheProgramAsTheFlagWordSaysAndItsExitCodeIsKept) {
  struct Case {
    const char* args;
    int flags;
    const char* typed;
    const char* shown;  // in the program's output
    const char* tally;
  } cases[] = {
      {"-c \"head -c 5 | od -c\"", 6, "dir\r", "d   i   r  \\r  \\n", "TALLY1=0"},
      {"-c \"head -c 3 | od -c\"", 10, "ab\bc\r", "a   c  \\n", "TALLY1=0"},      // LF, BS edits
      {"-c \"head -c 2 | od -c\"", 16, "x\r", "x  \\0", "TALLY1=0"},             // NUL line end
      {"-c \"head -c 3 | od -c\"", 0, "ab\r", "a   b  \\r", "TALLY1=0"},           // single keys, CR
      {"-c \"pwd; exit 7\"", 0, "", "/external", "TALLY1=7"},
      {"-c \"echo id=$TARN_CALLER_ID\"", 0, "", "id=300", "TALLY1=0"},  // whom it acts for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    child("/bin/sh", c.args, c.flags);
    {
      PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
      ASSERT_NO_FATAL_FAILURE(logged_on(call));
      if (*c.typed) {
        ASSERT_TRUE(wait_until([&] { return !d.processes("head").empty(); }, 15000)) << running(d);
        ASSERT_EQ(call.caller.type(c.typed), platform::NO_ERROR);
      }
      ASSERT_TRUE(call.caller.wait_output(c.tally, 15000)) << call.caller.output();
      std::string out = call.caller.output();
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
      if (c.flags == 6) {
        EXPECT_EQ(out.find("dir"), std::string::npos) << "nothing echoed: " << out;
      }
      // A key typed while the session still writes a line is looked at for
      // a stop key and dropped: ENTER goes once the prompt is out.
      ASSERT_TRUE(wait_until([&] {
        const std::string seen = call.caller.output();
        return seen.find("Press ENTER", seen.find(c.tally)) != std::string::npos;
      }, 10000)) << call.caller.output();
      ASSERT_EQ(call.caller.type("\r"), platform::NO_ERROR);
      EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 10000)) << call.caller.output() << running(d);
    }
    ASSERT_NO_FATAL_FAILURE(re_armed());
  }
}

// With echo the session shows the caller what he types, a CR as CR LF.
TEST_F(ChildCalls, EchoShowsTheLineAsTyped) {
  child("/bin/sh", "-c \"head -c 4 >/dev/null; echo done\"", 1 | 2 | 8);
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_NO_FATAL_FAILURE(logged_on(call));
  ASSERT_TRUE(wait_until([&] { return !d.processes("head").empty(); }, 15000)) << running(d);
  ASSERT_EQ(call.caller.type("xyz\r"), platform::NO_ERROR);
  ASSERT_TRUE(call.caller.wait_output("TALLY1=0", 15000)) << call.caller.output();
  // The terminal shows each CR LF as CR CR LF.
  std::string out = call.caller.output();
  std::size_t typed = out.find("xyz\r\r\n");
  ASSERT_NE(typed, std::string::npos) << out;
  EXPECT_NE(out.find("done", typed), std::string::npos) << out;
}

// The caller hangs up while the program and one it started run: neither
// outlives the call.
TEST_F(ChildCalls, AHangUpDuringAProgramLeavesNoProcessOfTheCall) {
  child("/bin/sh", "-c \"sleep 300 & sleep 301; echo never\"", 6);
  auto call = std::make_unique<PipeCall>(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_NO_FATAL_FAILURE(logged_on(*call));
  ASSERT_TRUE(wait_until([&] { return d.processes("sleep").size() == 2; }, 15000)) << running(d);
  call.reset();  // the caller is gone
  EXPECT_TRUE(wait_until([&] { return d.processes("sleep").empty() && d.processes("sh").empty(); }, 20000))
      << running(d);
  ASSERT_NO_FATAL_FAILURE(re_armed());
}

// A program that cannot be started is reported, and the call goes on.
TEST_F(ChildCalls, AProgramThatCannotStartIsReported) {
  child("cmd.exe", "/c echo shell", 0);  // no shell for a child: cmd.exe is only a name
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_NO_FATAL_FAILURE(logged_on(call));
  ASSERT_TRUE(call.caller.wait_output("TALLY1=-1", 15000)) << call.caller.output();
  EXPECT_NE(call.caller.output().find("Exec Failed! Reason Code: 2"), std::string::npos) << call.caller.output();
  EXPECT_EQ(call.caller.output().find("shell"), std::string::npos);
}

namespace {

// The sysop's shell on a node whose flag word asks for echo and CR LF.
struct ShellCalls : ChildCalls {
  const char* menu() const override { return "shell"; }
  void before_start() override { d.edit_node(1, [](node_config& c) { c.CMDIO = 5; }); }
};

}  // namespace

// The shell gets LF line ends, which it understands: its commands run and
// "exit" ends it.
TEST_F(ShellCalls, TheShellGetsLineEndsItUnderstands) {
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_NO_FATAL_FAILURE(logged_on(call));
  ASSERT_TRUE(call.caller.wait_output("Enter \"EXIT\" (without the quotes) to return to BBS", 15000))
      << call.caller.output();
  ASSERT_TRUE(wait_until([&] { return !d.processes("sh").empty(); }, 15000)) << running(d);
  ASSERT_EQ(call.caller.type("echo hi$((40+2))\r"), platform::NO_ERROR);
  ASSERT_TRUE(call.caller.wait_output("hi42", 15000)) << call.caller.output();
  ASSERT_EQ(call.caller.type("exit\r"), platform::NO_ERROR);
  ASSERT_TRUE(call.caller.wait_output("TALLY1=0", 15000)) << call.caller.output();
  EXPECT_NE(call.caller.output().find("echo hi$((40+2))"), std::string::npos) << "echoed";
}
