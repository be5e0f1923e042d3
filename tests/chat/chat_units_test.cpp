// The chats' own routines: syschat.log kept across chats, the word wrap of
// the chat line, and the group-chat slot texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "common/file_layer.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/talk/chat.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct ChatPieces : ::testing::Test {
  platform::testing::TempRuntime tmp;
  fs::path dir;
  node_config cfg{};
  user_rec user{};
  void SetUp() override {
    reset_session();
    cfg.NODE = 1;
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().line_type = LINE_CONSOLE;
    char tmpl[] = "/tmp/tarn_chat_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    reset_session();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // One whole chat into the log at PATH, with LINES.
  void chat_into(const fs::path& path, std::initializer_list<const char*> lines) {
    int h = open_chat_log(path.string());
    ASSERT_NE(h, platform::NO_HANDLE);
    chat_log_begin(h, "ANN SMITH", 1234567);
    for (const char* l : lines) chat_log_line(h, l);
    chat_log_end(h);
    (void)close_file(h);
  }
};

TEST_F(ChatPieces, TheLogKeepsEveryByteAndEndsInOneCtrlZ) {
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    std::string kept;  // what must stay in front of the new chat
  };
  const Case cases[] = {
      {"none yet", false, "", ""},
      {"empty", true, "", ""},
      {"closed chat", true, "old chat\r\n\x1a", "old chat\r\n"},
      {"chat cut short", true, "cut short\r\n", "cut short\r\n"},
      {"cut inside a line", true, "half a lin", "half a lin"},
  };
  for (const Case& c : cases) {
    fs::path p = dir / (std::string(c.name) + ".log");
    if (c.exists) std::ofstream(p, std::ios::binary) << c.before;
    chat_into(p, {"hello sysop", "hello caller"});
    std::string log = slurp(p);
    ASSERT_GE(log.size(), c.kept.size()) << c.name;
    EXPECT_EQ(log.substr(0, c.kept.size()), c.kept) << c.name;
    std::string chat = log.substr(c.kept.size());
    EXPECT_EQ(chat.rfind(std::string(47, '-') + "\r\n* * * Sysop and ANN SMITH (/1234567)\r\n* * * ", 0), 0u)
        << c.name << ": " << chat;
    EXPECT_NE(chat.find(" \r\nhello sysop\r\nhello caller\r\n \r\n* * * End Chat on "), std::string::npos) << chat;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\x1a'), 1) << c.name;
    EXPECT_EQ(log.back(), '\x1a') << c.name;
  }
  // Two chats one after the other: both kept, one Ctrl-Z at the very end.
  fs::path p = dir / "two.log";
  chat_into(p, {"first"});
  chat_into(p, {"second"});
  std::string log = slurp(p);
  EXPECT_LT(log.find("first\r\n"), log.find("second\r\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\x1a'), 1);
  EXPECT_EQ(log.back(), '\x1a');
}

TEST_F(ChatPieces, TheChatLineWrapsAfterSeventyTwoCharacters) {
  fs::path p = dir / "wrap.log";
  chat().log_handle = open_chat_log(p.string());
  ASSERT_NE(chat().log_handle, platform::NO_HANDLE);
  auto type = [](const std::string& text) {
    for (char c : text) {
      chat().line += c;
      chat_wrap();
    }
  };
  // 80 characters without a blank: the first 73 make a line.
  type(std::string(80, 'x'));
  EXPECT_EQ(chat().line, std::string(7, 'x'));
  chat().line.clear();
  // With blanks: the word cut by the wrap starts the next line.
  std::string words;
  for (int i = 0; i < 11; ++i) words += "abcde ";
  words += "abcdef";  // 72 characters, the last word not ended
  type(words + "g");
  EXPECT_EQ(chat().line, "abcdefg");
  chat().line.clear();
  // A blank as the 73rd character: the whole line, nothing carried over.
  type(std::string(72, 'y') + " ");
  EXPECT_EQ(chat().line, "");
  (void)close_file(chat().log_handle);
  chat().log_handle = platform::NO_HANDLE;
  std::string log = slurp(p);
  EXPECT_EQ(log, std::string(73, 'x') + "\r\n" + words.substr(0, words.rfind(' ')) + "\r\n" + std::string(72, 'y') +
                     " \r\n");
}

TEST_F(ChatPieces, KeysTheCallerTypedAsTheChatBeganAreAllChatText) {
  // The caller's keys are on the line before the greeting goes out: the
  // greeting's line ends must leave them to the chat.
  set_config_text(cfg.SYSOUT_DIR, dir.string());
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  session().line_type = LINE_PIPE;
  session().unbuffered_output = false;
  ASSERT_EQ(attach_caller_line(sv[0]), platform::NO_ERROR);
  const std::string typed = "ring the bell\r";
  EXPECT_EQ(::write(sv[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::thread chatting(sysop_chat);
  const fs::path log = dir / "syschat.log";
  const std::int64_t until = platform::monotonic_ms() + 10000;
  while (slurp(log).find("bell\r\n") == std::string::npos && platform::monotonic_ms() < until)
    platform::sleep_ms(20);
  platform::kbd_push({0, 0x41});  // F7 ends the chat, ENTER the prompt after it
  std::string seen;
  while (seen.find("Ended.") == std::string::npos && platform::monotonic_ms() < until + 10000) {
    char buf[256];
    ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    else platform::sleep_ms(20);
  }
  EXPECT_EQ(::write(sv[1], "\r", 1), 1);
  chatting.join();
  EXPECT_NE(slurp(log).find(" \r\nring the bell\r\n"), std::string::npos) << slurp(log);
  reset_line_layer();
  ::close(sv[1]);
}

TEST(GroupChatTexts, WhatGoesIntoTheSlotAndWhatOthersSee) {
  EXPECT_EQ(group_slot_text(3, "hello\r\n"), "[3] hello\r\n");
  EXPECT_EQ(group_slot_text(3, "\r\n"), "[3] \r\n");  // an empty line is a line of its own
  EXPECT_EQ(group_slot_text(3, "   "), "");
  EXPECT_EQ(group_slot_text(3, ""), "");
  struct Case {
    int slot, node;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {0, 2, "/MSG 2 HELLO\r\n", "\a[PRIV1]  HELLO\r\n"},
      {0, 3, "/MSG 2 HELLO\r\n", ""},
      {0, 2, "/NODE 2\r\n", "\a[Caller on NODE 1 is Paging You ...]"},
      {0, 3, "/NODE 2\r\n", ""},
      {4, 2, "[5] hi there\r\n", "[5] hi there\r\n"},
      {1, 2, "[2] my own line\r\n", ""},
      {4, 2, "[5] @U01 %s%n #SYSCHAT <x\r\n", "[5] @U01 %s%n #SYSCHAT <x\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_shown_text(c.slot, c.node, c.text), c.shown) << c.text;
}

TEST(GroupChatTexts, ASlotShowsOnlyText) {
  const std::pair<std::string, std::string> cases[] = {
      {"[5] plain\r\n", "[5] plain\r\n"},
      {std::string("[5] r\x07i\xffn\x0cg\x1b[2J\x9b" "6n\x00x", 20), "[5] ring[2J6nx"},
      {"[5] caf\xc3\xa9 \x82\r\n", "[5] caf\xc3\xa9 \x82\r\n"},  // 8-bit text stays
      {"[5] lone\r cr", "[5] lone cr"},
  };
  for (const auto& [slot, shown] : cases) EXPECT_EQ(chat_text(slot), shown) << slot;
}

}  // namespace
