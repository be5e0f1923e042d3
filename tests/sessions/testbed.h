#pragma once
// A whole call on the demo's pipe node up to the logon: vsession with a
// stand-in logon (session_testbed) that lets user 300 in, and a look at
// what the end of the call wrote back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/user_rec.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

namespace demo {

// The session logs on user 300; user.dat holds records 0 to 300.
inline void install_testbed(DemoSystem& d) {
  fs::remove(d.bbs / "vsession");
  fs::create_symlink(bin("session_testbed"), d.bbs / "vsession");
  ::setenv("TESTBED_USER_ID", "300", 1);
  std::ofstream f(d.bbs / "user.dat", std::ios::binary);
  for (int i = 0; i <= 300; ++i) {
    user_rec r{};
    std::snprintf(r.FIRSTNAME, sizeof r.FIRSTNAME, "U%d", i);
    f.write(reinterpret_cast<const char*>(&r), sizeof r);
  }
}

inline std::vector<user_rec> users(const DemoSystem& d) {
  std::ifstream f(d.bbs / "user.dat", std::ios::binary);
  std::vector<user_rec> v;
  user_rec r;
  while (f.read(reinterpret_cast<char*>(&r), sizeof r)) v.push_back(r);
  return v;
}

// What runs, and the end of tarn's screen: for failure messages.
inline std::string running(const DemoSystem& d) {
  std::string s = "running:";
  for (auto& p : d.processes()) s += " " + p.argv[0] + "(" + p.state + ")";
  std::string screen = flatten(d.tarn.output());
  return s + "\ntarn: " + screen.substr(screen.size() > 800 ? screen.size() - 800 : 0);
}

// A name typed at the real logon's prompts.  On the demo, whose user
// file is empty, a caller who is not the sysop at the console is told the
// system is not initialized, and the session ends.
inline void type_name(platform::PtySession& caller, const std::string& first, const std::string& last) {
  // Looked for as a drawn screen shows them, too (the console).
  auto sees = [&](const std::string& text) {
    return wait_until([&] {
      std::string out = caller.output();
      return out.find(text) != std::string::npos || flatten(out).find(flatten(text)) != std::string::npos;
    }, 20000);
  };
  ASSERT_TRUE(sees("LOGIN: FIRST Name")) << caller.output();
  ASSERT_EQ(caller.type(first + "\r"), platform::NO_ERROR);
  ASSERT_TRUE(sees("MIDDLE Name")) << caller.output();
  ASSERT_EQ(caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(sees("LAST Name")) << caller.output();
  ASSERT_EQ(caller.type(last + "\r"), platform::NO_ERROR);
}

// Logs on as user 300 and stays at the main menu's door.
inline void log_on(const DemoSystem& d, PipeCall& call) {
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  // The session has its usage record before it asks for the logon.
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000)) << running(d);
  ASSERT_EQ(call.caller.type("Somebody\r"), platform::NO_ERROR);
  ASSERT_TRUE(call.caller.wait_output("ENTER", 10000)) << call.caller.output();
}

// A test of calls on the demo's pipe node with the real vsession: the
// demo system, tarn started, calls made, and the end of a call waited
// for.
struct PipeNodeTest : ::testing::Test {
  DemoSystem d;
  void SetUp() override { ASSERT_TRUE(d.ok()) << d.error(); }
  void start() { ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d)); }
  std::unique_ptr<PipeCall> call(const std::vector<std::string>& extra = {}) { return call_pipe_node(d, extra); }
  // The call's session has ended.
  void ended() { ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d); }
};

// User 300 was written back whole at his own record, the others left
// alone, his marker deleted and node 1's caller segment freed.
inline void expect_written_back(const DemoSystem& d) {
  auto v = users(d);
  ASSERT_EQ(v.size(), 301u);
  EXPECT_STREQ(v[300].FIRSTNAME, "Somebody");
  EXPECT_EQ(std::strlen(v[300].LASTCALL), 10u);  // the call's date
  for (int i : {0, 44, 255, 299}) EXPECT_EQ(std::string(v[i].FIRSTNAME), std::string("U").append(std::to_string(i)));
  EXPECT_FALSE(fs::exists(d.bbs / "300.usr"));
  EXPECT_FALSE(d.user_segment_held(1));
}

}  // namespace demo
