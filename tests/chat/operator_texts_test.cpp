// The operator's texts and commands for a caller at the main menu of the
// real session on the demo's pipe node: texts stored while the line was
// busy are delivered once it is free and their slots given back; LOCKOUT
// ends the call and locks the caller out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/chat/chat_calls.h"
#include "tests/operator/tarn_pane.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

struct OperatorTexts : ::testing::Test {
  DemoSystem d;
  TarnPane tarn{d};
  std::unique_ptr<PipeCall> call;

  void SetUp() override { ASSERT_TRUE(d.ok()) << d.error(); }

  // User 1 logged on and at the main menu prompt.
  node_config* caller_at_menu() {
    EXPECT_TRUE(add_users(d, 1));
    if (!tarn.start()) {
      ADD_FAILURE() << tarn.screen();
      return nullptr;
    }
    call = call_to_menu(d, 1, 1);
    if (!call) {
      ADD_FAILURE() << tarn.screen();
      return nullptr;
    }
    return d.image(NODE1);
  }
};

TEST_F(OperatorTexts, TextsHeldWhileTheLineIsBusyAreDeliveredAndTheirSlotsFreed) {
  node_config* c = caller_at_menu();
  ASSERT_NE(c, nullptr);
  // A transfer owns the line: the supervisor stores the texts.
  set_shared_byte(c->SESSION_ACTIVITY, ACTIVITY_TRANSFER);
  tarn.command("1 MSG hello");
  tarn.command("1 MSG second   one");
  ASSERT_TRUE(wait_until([&] { return shared_byte(c->OPCMD_NEW[1]) == 1; }, 10000)) << tarn.screen();
  EXPECT_EQ(config_text(c->OPCMD_TEXT[0]), "<<HELLO>>");
  EXPECT_EQ(config_text(c->OPCMD_TEXT[1]), "<<SECOND ONE>>");
  platform::sleep_ms(1500);
  EXPECT_EQ(call->caller.output().find("<<HELLO>>"), std::string::npos) << "held while the line is busy";

  set_shared_byte(c->SESSION_ACTIVITY, ACTIVITY_MENUS);
  ASSERT_TRUE(call->caller.wait_output("<<SECOND ONE>>", 15000)) << call->caller.output();
  std::string out = call->caller.output();
  EXPECT_NE(out.find("<<HELLO>>\r"), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_LT(out.find("<<HELLO>>"), out.find("<<SECOND ONE>>"));
  // Taken: texts and flags cleared, so the next texts use free slots and
  // overwrite nothing undelivered.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(+shared_byte(c->OPCMD_NEW[i]), 0) << i;
    EXPECT_EQ(config_text(c->OPCMD_TEXT[i]), "") << i;
  }
  set_shared_byte(c->SESSION_ACTIVITY, ACTIVITY_TRANSFER);
  for (const char* t : {"1 MSG third", "1 MSG fourth", "1 MSG fifth"}) tarn.command(t);
  ASSERT_TRUE(wait_until([&] { return shared_byte(c->OPCMD_NEW[2]) == 1; }, 10000)) << tarn.screen();
  set_shared_byte(c->SESSION_ACTIVITY, ACTIVITY_MENUS);
  for (const char* t : {"<<THIRD>>", "<<FOURTH>>", "<<FIFTH>>"})
    EXPECT_TRUE(call->caller.wait_output(t, 15000)) << t << call->caller.output();
}

TEST_F(OperatorTexts, LockoutEndsTheCallAndLocksTheCallerOut) {
  node_config* c = caller_at_menu();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(+users(d)[1].LOCKED_OUT, 0);
  tarn.command("1 LOCKOUT");
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty() && !d.user_segment_held(1); }, 20000))
      << running(d) << call->caller.output();
  EXPECT_EQ(config_text(c->OPCMD_TEXT[0]), "");
  auto v = users(d);
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(+v[1].LOCKED_OUT, 1);
}

}  // namespace
