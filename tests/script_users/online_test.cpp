// tarnexec on a running demo installation while the user it changes is on
// line at node 1: the change goes into the caller's record in the node's
// segment as well as into user.dat, the session sees it at once, and the
// end of the call keeps it.  Callers are matched by their whole record
// number: user 300's one-byte ID names user 44, who is left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tools/tool_test_support.h"

using namespace demo;
using tools::testing::slurp;
using tools::testing::spit;

namespace {

struct OnlineUser : ::testing::Test {
  DemoSystem d;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    fs::remove(d.bbs / "vsession");
    fs::create_symlink(bin("session_testbed"), d.bbs / "vsession");
    ::unsetenv("TESTBED_USER_ID");  // the real logon
    ::setenv("TESTBED_MENU", "settings", 1);
  }
  void TearDown() override { ::unsetenv("TESTBED_MENU"); }

  // Users 0..LAST at level 10, password "secret".
  void add_users(std::uint32_t last) {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    for (std::uint32_t i = 0; i <= last; ++i)
      ASSERT_EQ(w.add("U" + std::to_string(i), "", i % 2 ? "JONES" : "SMITH", "secret",
                      [](user_rec& r) { r.LEVEL = 10; }),
                i);
  }

  // "tarnexec lvl ID" in the installation's directory.
  tools::testing::RunResult set_level(std::uint32_t id) {
    spit((d.bbs / "LVL.VEX").string(),
         "#CONFIG_FILE: TARNINIT.1\r\n#LOG_FILE: LVL.LOG\r\n#DATABASE: USER\r\n#START\r\n@LEVEL=20\r\n#STOP\r\n");
    return tools::testing::run_tool("tarnexec", {"lvl", std::to_string(id)}, d.bbs.string(),
                                    {"TARN_RUNTIME=" + d.run.string()});
  }

  // The whole call: logon as /ID, the level shown, tarnexec, the level
  // shown again, the end of the call.
  void call_and_change(std::uint32_t id) {
    ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
    auto c = call_pipe_node(d);
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/" + std::to_string(id), "secret"));
    ASSERT_TRUE(g.step("Q=quit ==> ", "0\r"));
    ASSERT_TRUE(g.see("Security Level: 10"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.see("Q=quit ==> "));
    const std::vector<user_rec> before = users(d);

    const tools::testing::RunResult r = set_level(id);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string online = "** User /" + std::to_string(id) + " on Node1 Updated Online! **";
    EXPECT_NE(r.out.find(online), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(online), r.out.rfind(online));
    // user.dat holds the change, every other record is as it was.
    const std::vector<user_rec> now = users(d);
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i == id) continue;
      EXPECT_EQ(std::memcmp(&now[i], &before[i], sizeof(user_rec)), 0) << "user " << i;
    }
    EXPECT_EQ(+now[id].LEVEL, 20);

    ASSERT_EQ(c->caller.type("0\r"), platform::NO_ERROR);
    ASSERT_TRUE(g.see("Security Level: 20"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("Q=quit ==> ", "q\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 15000)) << running(d);
    // Written back at the end of the call: still 20, the others untouched.
    const std::vector<user_rec> after = users(d);
    EXPECT_EQ(+after[id].LEVEL, 20);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i == id) continue;
      EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(user_rec)), 0) << "user " << i;
    }
    EXPECT_TRUE(d.stop_tarn());
  }
};

}  // namespace

TEST_F(OnlineUser, ALevelSetByAScriptReachesTheCallerOnLine) {
  ASSERT_NO_FATAL_FAILURE(add_users(5));
  ASSERT_NO_FATAL_FAILURE(call_and_change(5));
}

TEST_F(OnlineUser, AUserNumberedAbove255IsFoundByHisWholeNumber) {
  ASSERT_NO_FATAL_FAILURE(add_users(300));
  ASSERT_NO_FATAL_FAILURE(call_and_change(300));
  EXPECT_EQ(+users(d)[44].LEVEL, 10);
}
