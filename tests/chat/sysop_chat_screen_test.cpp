// The sysop chat at the session's own screen, in tmux: a caller on the
// pipe node pages, the operator brings the session to the foreground and
// answers with F7, both type, F7 ends it; F7 while the caller is at a
// prompt starts the next one.  syschat.log holds both chats and one
// final Ctrl-Z.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "tests/chat/chat_calls.h"
#include "tests/operator/tarn_pane.h"

using namespace demo;

namespace {

constexpr char F7[] = "\x1b[18~";  // as the terminal sends it

struct SysopChat : ::testing::Test {
  DemoSystem d;
  TarnPane tarn{d};
  std::unique_ptr<PipeCall> call;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    d.edit_node(1, [](node_config& c) {
      c.PAGING_BEGIN = 0;
      c.PAGING_END = 86399;
      c.NOYELL = 0;
      c.NOBELL = 1;
    });
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(add_users(d, 1));
    ASSERT_TRUE(tarn.start()) << tarn.screen();
    call = call_to_menu(d, 1, 1);
    ASSERT_NE(call, nullptr) << tarn.screen();
  }

  bool caller_sees(std::size_t from, const std::string& text, int ms = 15000) {
    return wait_until([&] { return output_from(*call, from).find(text) != std::string::npos; }, ms);
  }
  fs::path chat_log() const { return d.work / "data" / "logs" / "syschat.log"; }
  bool logged(const std::string& line) {
    return wait_until([&] { return file_text(chat_log()).find(line) != std::string::npos; }, 15000);
  }
  // The sysop types at the session's keyboard, a key at a time.
  void sysop_types(const std::string& text) {
    for (char c : text) tarn.keys(std::string(1, c));
  }
};

TEST_F(SysopChat, APageAnsweredWithF7AndAChatFromLineEntry) {
  std::size_t at = call->caller.output().size();
  ASSERT_EQ(call->caller.type("p\r"), platform::NO_ERROR);
  ASSERT_TRUE(caller_sees(at, "Paging Sysop for 30 seconds")) << output_from(*call, at);
  tarn.command("1 SWITCH");
  ASSERT_TRUE(tarn.shows("Sysop - Press F7 to chat with USER1 CALLER")) << tarn.screen();
  tarn.keys(F7);
  ASSERT_TRUE(caller_sees(at, "<<< Hello -- This is the SYSOP and we are now in CHAT mode >>>"))
      << output_from(*call, at);
  EXPECT_TRUE(tarn.shows("SYSOP - You are now in Chat mode - press F7 to end")) << tarn.screen();

  sysop_types("hello caller\r");
  EXPECT_TRUE(caller_sees(at, "hello caller\r")) << output_from(*call, at);
  ASSERT_EQ(call->caller.type("hello sysop\r"), platform::NO_ERROR);
  // Taken into the chat (the session's screen is shared with its status
  // lines, which may draw over it).
  EXPECT_TRUE(logged("hello sysop\r\n")) << tarn.screen();
  tarn.keys(F7);
  ASSERT_TRUE(caller_sees(at, "<<< Chat mode USER<->SYSOP Ended. >>>")) << output_from(*call, at);
  ASSERT_TRUE(caller_sees(at, "Press ENTER")) << output_from(*call, at);

  // F7 while the caller's line is being read: the next chat at once.
  at = call->caller.output().size();
  tarn.keys(F7);
  ASSERT_TRUE(caller_sees(at, "we are now in CHAT mode")) << output_from(*call, at) << tarn.screen();
  EXPECT_TRUE(tarn.shows("Sysop - You are chatting with USER1 CALLER")) << tarn.screen();
  ASSERT_EQ(call->caller.type("secondchat\r"), platform::NO_ERROR);
  EXPECT_TRUE(logged("secondchat\r\n")) << tarn.screen();
  tarn.keys(F7);
  ASSERT_TRUE(caller_sees(at, "<<< Chat mode USER<->SYSOP Ended. >>>")) << output_from(*call, at);

  std::string log = file_text(chat_log());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\x1a'), 1) << log;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\x1a');
  EXPECT_EQ(std::count(log.begin(), log.end(), '-') >= 2 * 47, true);
  std::size_t first = log.find("* * * Sysop and USER1 CALLER (/1)\r\n");
  std::size_t second = log.rfind("* * * Sysop and USER1 CALLER (/1)\r\n");
  EXPECT_LT(first, second) << log;
  EXPECT_LT(first, log.find("hello caller\r\n")) << log;
  EXPECT_LT(log.find("hello caller\r\n"), log.find("hello sysop\r\n")) << log;
  EXPECT_LT(second, log.find("secondchat\r\n")) << log;
  EXPECT_NE(log.find("* * * End Chat on "), log.rfind("* * * End Chat on ")) << log;
}

TEST_F(SysopChat, WhatTheCallerTypesIsTextAndAHangUpStillEndsTheLog) {
  std::size_t at = call->caller.output().size();
  ASSERT_EQ(call->caller.type("p\r"), platform::NO_ERROR);
  ASSERT_TRUE(caller_sees(at, "Paging Sysop for 30 seconds")) << output_from(*call, at);
  tarn.command("1 SWITCH");
  ASSERT_TRUE(tarn.shows("Sysop - Press F7 to chat with USER1 CALLER")) << tarn.screen();
  tarn.keys(F7);
  ASSERT_TRUE(caller_sees(at, "we are now in CHAT mode >>>")) << output_from(*call, at);
  // Control bytes and 0xFF are not part of the chat.
  ASSERT_EQ(call->caller.type("ring\x07 the\xff bell\x1b[2J\x0c now\r"), platform::NO_ERROR);
  EXPECT_TRUE(logged("ring the bell[2J now\r\n")) << file_text(chat_log());
  // The caller hangs up in the middle of a line.
  ASSERT_EQ(call->caller.type("half a li"), platform::NO_ERROR);
  ASSERT_TRUE(caller_sees(at, "half a li")) << output_from(*call, at);
  call.reset();
  ASSERT_TRUE(wait_until([&] { std::string l = file_text(chat_log()); return !l.empty() && l.back() == '\x1a'; },
                         20000))
      << file_text(chat_log());
  std::string log = file_text(chat_log());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\x1a'), 1) << log;
  EXPECT_EQ(log.find_first_of(std::string("\x07\xff\x0c\x1b", 4)), std::string::npos) << log;
  std::size_t half = log.find("half a li\r\n");
  ASSERT_NE(half, std::string::npos) << log;
  EXPECT_LT(half, log.find("* * * End Chat on ")) << log;
  EXPECT_NE(log.find(" \r\n* * * End Chat on "), std::string::npos) << log;
}

}  // namespace
