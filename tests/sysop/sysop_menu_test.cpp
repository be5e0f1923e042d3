// The sysop menu end to end over the demo's pipe node: the prompt names
// the current bases and the items of the caller's level; a caller below
// the sysop's level whom the node's configuration lets into the menu is
// still refused every tool.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/node_config.h"
#include "session/menus/menu.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

void sysop(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.LEVEL = 9999;
}
void caller(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
}

// The sysop's own logon screens, each ended by ENTER, up to the main menu.
void past_the_sysops_screens(platform::PtySession& s) {
  std::size_t answered = 1;  // log_on answered the first
  ASSERT_TRUE(platform::testing::wait_until(
      [&] {
        const std::string out = s.output();
        if (out.find("Main Menu (") != std::string::npos) return true;
        std::size_t seen = 0;
        for (std::size_t at = out.find("Press ENTER"); at != std::string::npos; at = out.find("Press ENTER", at + 1)) ++seen;
        for (; answered < seen; ++answered) (void)s.type("\r");
        return false;
      },
      20000))
      << s.output();
}

struct SysopMenu : ::testing::Test {
  DemoSystem d;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master", sysop), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", caller), 1u);
  }
};

TEST_F(SysopMenu, ThePromptNamesTheBasesAndTheItemsOfHisLevel) {
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/0", "master"));
  ASSERT_NO_FATAL_FAILURE(past_the_sysops_screens(c->caller));
  ASSERT_TRUE(g.step("Main Menu (", "z\r"));
  ASSERT_TRUE(g.see("FileBase 000, MsgBase 000"));
  ASSERT_TRUE(g.step("Sysop Menu (Q,C,P,M,U,F,A,R,S,H,G,1,2) => ", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  EXPECT_NE(file_text(d.work / "data" / "logs" / "activity.1").find("IN SYSOP MENU"), std::string::npos);
}

TEST_F(SysopMenu, ACallerBelowTheSysopsLevelLetInByTheConfigurationIsRefusedEveryTool) {
  d.edit_node(1, [](node_config& n) {
    n.MAINMENU_LVL[OPT_SYSOP] = 10;
    for (int i = 0; i < sysmenu::COUNT; ++i) n.SYSMENU_LVL[i] = 10;
  });
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "z\r"));
  for (const char* key : {"c", "p", "m", "u", "f", "a", "r", "s"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(g.step("Sysop Menu (Q,C,P,M,U,F,A,R,S,H,G,1,2) => ", std::string(key) + "\r"));
    ASSERT_TRUE(g.see("Sorry, that option is not available to level 10 users!"));
  }
  ASSERT_TRUE(g.step("Sysop Menu (", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  const std::string out = c->caller.output();
  for (const char* tool : {"Activity for which node", "B)ase, F)ile Utils", "Command (blank quits)", "# Records",
                           "Not available on this system"})
    EXPECT_EQ(out.find(tool), std::string::npos) << tool;
}

}  // namespace
