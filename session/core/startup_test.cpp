/*
 * Checks menu dispatch, priority correction and the publishing of the caller's ID by calling each
 * step directly, with no segments, line or threads. Fake menus placed in the seams record what
 * dispatch_menu did. Resetting the session around each test keeps seams and flags from leaking
 * into the next.
 */
#include "session/core/startup.h"

#include <gtest/gtest.h>

#include <memory>

#include "session/core/globals.h"

namespace {

// Each test starts and leaves the session as a fresh process has it.
class SessionTest : public testing::Test {
 protected:
  void SetUp() override { reset_session(); }
  void TearDown() override { reset_session(); }
};
class MainLoop : public SessionTest {};
class StartUp : public SessionTest {};

// The seams are plain function pointers and carry no state, so the fake menus take their answer
// from here and leave their traces here.
int menu_answer = 0;
int menus_run = 0;
bool msg_flag_seen = false;
int counted_menu() {
  ++menus_run;
  return menu_answer;
}
int msg_menu() {
  // Sampled during the run, because dispatch_menu clears the flag before it returns.
  msg_flag_seen = session().msg_menu_active.load();
  return menu_answer;
}

}  // namespace

TEST_F(MainLoop, EachAnswerGoesToItsMenuAndMinusOneEndsTheLoop) {
  auto& s = startup_seams();
  s.file_menu = s.sysop_menu = s.rje_menu = counted_menu;
  s.msg_menu = msg_menu;
  // A menu's 5 keeps the loop going, as only -1 from a menu ends it; a main answer of -1 or 9 runs
  // no menu and goes on.
  struct Case {
    int answer, sub_answer;
    bool goes_on;
    int menus;
  } cases[] = {{0, 0, false, 0}, {1, 0, true, 1}, {1, -1, false, 1}, {3, 5, true, 1},
               {3, -1, false, 1}, {4, -1, false, 1}, {9, 0, true, 0},  {-1, 0, true, 0}};
  for (const auto& c : cases) {
    menus_run = 0;
    menu_answer = c.sub_answer;
    EXPECT_EQ(dispatch_menu(c.answer), c.goes_on) << c.answer << "/" << c.sub_answer;
    EXPECT_EQ(menus_run, c.menus) << c.answer;
  }
  menu_answer = -1;
  msg_flag_seen = false;
  EXPECT_FALSE(dispatch_menu(2));
  EXPECT_TRUE(msg_flag_seen);  // set while the message menu runs
  EXPECT_FALSE(session().msg_menu_active.load());
}

TEST_F(StartUp, PriorityOutOfRangeIsCorrectedByNodeKind) {
  struct Case {
    std::int16_t klass, level;
    bool console;
    std::int16_t want_class, want_level;
  } cases[] = {{5, 40, true, 1, 31}, {-1, -1, false, 2, 0}, {3, 12, false, 3, 12}, {0, 31, true, 0, 31},
               {4, 32, false, 4, 0}};
  // A copy, since fix_priority overwrites its arguments.
  for (auto c : cases) {
    fix_priority(c.klass, c.level, c.console);
    EXPECT_EQ(c.klass, c.want_class);
    EXPECT_EQ(c.level, c.want_level);
  }
}

TEST_F(StartUp, TheCallerIdIsPublishedWithTheWriteBackMark) {
  auto cfg = std::make_unique<node_config>();
  cfg->CALLER_ID = -1;
  cfg->USER_WRITEBACK = 0;
  session().node_cfg = cfg.get();
  // 300 does not fit in one byte: an ID cut to 8 bits would show as 44.
  publish_caller_for_writeback(300);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+cfg->CALLER_ID, 300);
  EXPECT_EQ(cfg->USER_WRITEBACK, 1);
}
