// Group chat between three callers on three pipe nodes of one
// installation, the supervisor relaying their lines: private messages
// reach their node only, who is on is listed, long lines wrap, what a
// caller types reaches the others as text, and /exit leaves.  And a page
// with "/NODE n" reaching a caller at the main menu.  Lines typed fast
// or pasted reach every node whole, in order; control bytes never reach
// another caller; who is on names only configured nodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/chat/chat_calls.h"

using namespace demo;

namespace {

struct GroupChat : ::testing::Test {
  DemoSystem d;
  std::unique_ptr<PipeCall> c[4];

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(add_pipe_node(d, 2));
    ASSERT_TRUE(add_pipe_node(d, 3));
    ASSERT_TRUE(add_users(d, 3));
    ASSERT_TRUE(d.start_tarn());
  }

  // Callers 1..N logged on at nodes 1..N.
  void log_on(int n) {
    for (int i = 1; i <= n; ++i) {
      c[i] = call_to_menu(d, i, i);
      ASSERT_NE(c[i], nullptr) << running(d);
    }
  }

  void enter_chat(int i) {
    std::size_t at = c[i]->caller.output().size();
    ASSERT_EQ(c[i]->caller.type("t\r"), platform::NO_ERROR);
    ASSERT_TRUE(wait_until([&] { return output_from(*c[i], at).find("Welcome to GROUP CHAT") != std::string::npos; },
                           15000))
        << c[i]->caller.output();
  }

  bool sees(int i, std::size_t from, const std::string& text, int ms = 15000) {
    return wait_until([&] { return output_from(*c[i], from).find(text) != std::string::npos; }, ms);
  }
};

TEST_F(GroupChat, PrivateMessagesWhoWrapTextAndExit) {
  log_on(3);
  for (int i = 1; i <= 3; ++i) enter_chat(i);
  std::size_t at2 = c[2]->caller.output().size(), at3 = c[3]->caller.output().size();

  // In lower case, to node 2 only; shown there in capitals.
  ASSERT_EQ(c[1]->caller.type("/msg 2 hello\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(2, at2, "\a[PRIV1]  HELLO")) << output_from(*c[2], at2);
  // A plain line afterwards reaches everybody; node 3 never saw the
  // private one.
  ASSERT_EQ(c[1]->caller.type("all of you\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(3, at3, "[1] all of you")) << output_from(*c[3], at3);
  EXPECT_TRUE(sees(2, at2, "[1] all of you")) << output_from(*c[2], at2);
  EXPECT_EQ(output_from(*c[3], at3).find("PRIV"), std::string::npos) << output_from(*c[3], at3);
  EXPECT_EQ(output_from(*c[3], at3).find("HELLO"), std::string::npos);

  // Bad node numbers are refused and nothing is sent.
  std::size_t at1 = c[1]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type("/node 18\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(1, at1, "\aInvalid Node #"));

  // Who is on: the three nodes with their callers.
  at3 = c[3]->caller.output().size();
  ASSERT_EQ(c[3]->caller.type("/who\r"), platform::NO_ERROR);
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(sees(3, at3, "\r\nNode" + std::to_string(i) + ": ")) << output_from(*c[3], at3);

  // A long line: sent as it wraps, the cut word starting the next line.
  at2 = c[2]->caller.output().size();
  at1 = c[1]->caller.output().size();
  std::string words;
  while (words.size() < 70) words += "word" + std::to_string(words.size() / 7) + " ";
  words.resize(70);  // ends inside a word
  // The 73rd character wraps; the rest is typed once the cut line is out
  // (a slot holds one line until the next one replaces it).
  ASSERT_EQ(c[1]->caller.type(words + "tai"), platform::NO_ERROR);
  std::string head = words.substr(0, words.rfind(' '));
  std::string cut = words.substr(words.rfind(' ') + 1) + "tailword";
  EXPECT_TRUE(sees(2, at2, "[1] " + head + "\r")) << output_from(*c[2], at2);
  ASSERT_EQ(c[1]->caller.type("lword more\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(2, at2, "[1] " + cut + " more\r")) << output_from(*c[2], at2);
  EXPECT_TRUE(sees(1, at1, "\r\n" + cut)) << output_from(*c[1], at1);

  // Caller text is text: no display command, format or operator command
  // of it is run, on any node.
  const std::string inert = "@U01 @V01 %s%n %d #SYSCHAT <hi #LOCKOUT";
  at3 = c[3]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type(inert + "\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(3, at3, "[1] " + inert + "\r")) << output_from(*c[3], at3);
  EXPECT_TRUE(sees(2, at2, "[1] " + inert + "\r")) << output_from(*c[2], at2);
  platform::sleep_ms(1500);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(c[i]->caller.output().find("CHAT mode"), std::string::npos) << i;
    EXPECT_TRUE(c[i]->caller.alive()) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(config_text(d.image(i)->OPCMD_TEXT[0]), "") << i;
  auto v = users(d);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(+v[i].LOCKED_OUT, 0) << i;

  // Three plus signs leave one.
  at2 = c[2]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type("a+++b\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(2, at2, "[1] a+b\r")) << output_from(*c[2], at2);

  // /exit leaves for the main menu.
  at1 = c[1]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type("/exit\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(1, at1, "Main Menu (")) << output_from(*c[1], at1);
}

TEST_F(GroupChat, APageFromGroupChatReachesACallerAtTheMainMenu) {
  log_on(2);
  enter_chat(1);
  std::size_t at2 = c[2]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type("/node 2\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(2, at2, "\a<Caller on NODE 1 is Paging You ...>", 20000)) << output_from(*c[2], at2);
  // Shown once, and the caller at the menu still works it.
  platform::sleep_ms(2000);
  std::string out = output_from(*c[2], at2);
  EXPECT_EQ(out.find("Paging You"), out.rfind("Paging You")) << out;
  std::size_t at = c[2]->caller.output().size();
  ASSERT_EQ(c[2]->caller.type("w\r"), platform::NO_ERROR);
  EXPECT_TRUE(sees(2, at, "/1 - USER1")) << output_from(*c[2], at);
}

}  // namespace

namespace {

struct GroupChatRelay : GroupChat {
  fs::path grpchat_log() const { return d.work / "data" / "logs" / "grpchat.log"; }
};

// Every word of WORDS in TEXT, in their order.
bool in_order(const std::string& text, const std::vector<std::string>& words, std::string& missing) {
  std::size_t at = 0;
  for (const std::string& w : words) {
    std::size_t found = text.find(w, at);
    if (found == std::string::npos) {
      missing = w;
      return false;
    }
    at = found + w.size();
  }
  return true;
}

TEST_F(GroupChatRelay, ALineTypedAtOnceAndAPasteReachEveryNodeWholeAndInOrder) {
  log_on(3);
  for (int i = 1; i <= 3; ++i) enter_chat(i);
  std::size_t at2 = c[2]->caller.output().size(), at3 = c[3]->caller.output().size();
  // 110 characters sent at once: two parts, the second right behind the first.
  std::vector<std::string> words;
  std::string line;
  for (int i = 0; line.size() < 110; ++i) {
    words.push_back(str_printf("fast%02d", i));
    line += words.back() + " ";
  }
  line.resize(110);
  words.back() = line.substr(line.rfind(' ') + 1);
  ASSERT_EQ(c[1]->caller.type(line + "\r"), platform::NO_ERROR);
  std::string missing;
  EXPECT_TRUE(wait_until([&] { return in_order(output_from(*c[2], at2), words, missing); }, 20000))
      << missing << "\n" << output_from(*c[2], at2);
  EXPECT_TRUE(wait_until([&] { return in_order(output_from(*c[3], at3), words, missing); }, 20000))
      << missing << "\n" << output_from(*c[3], at3);
  EXPECT_TRUE(wait_until([&] { return in_order(file_text(grpchat_log()), words, missing); }, 20000))
      << missing << "\n" << file_text(grpchat_log());

  // A paste of 120 words in one piece: eleven slot lines.
  words.clear();
  std::string paste;
  for (int i = 0; i < 120; ++i) {
    words.push_back(str_printf("p%03d", i));
    paste += words.back() + (i % 40 == 39 ? "\r" : " ");
  }
  at2 = c[2]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type(paste + "\r"), platform::NO_ERROR);
  EXPECT_TRUE(wait_until([&] { return in_order(output_from(*c[2], at2), words, missing); }, 90000))
      << missing << "\n" << output_from(*c[2], at2);
  EXPECT_TRUE(wait_until([&] { return in_order(file_text(grpchat_log()), words, missing); }, 20000)) << missing;
}

TEST_F(GroupChatRelay, WhatACallerTypesReachesTheOthersAndTheLogAsTextOnly) {
  log_on(2);
  enter_chat(1);
  enter_chat(2);
  std::size_t at2 = c[2]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type("ring\x07 the\xff bell\x1b[2J\x0c now\r"), platform::NO_ERROR);
  ASSERT_TRUE(sees(2, at2, "[1] ring the bell[2J now\r")) << output_from(*c[2], at2);
  std::string shown = output_from(*c[2], at2);
  EXPECT_EQ(shown.find_first_of(std::string("\x07\xff\x0c\x1b", 4)), std::string::npos) << shown;
  ASSERT_TRUE(wait_until([&] { return file_text(grpchat_log()).find("[1] ring the bell[2J now") != std::string::npos; },
                         15000))
      << file_text(grpchat_log());
  std::string log = file_text(grpchat_log());
  EXPECT_EQ(log.find_first_of(std::string("\x07\xff\x0c\x1b", 4)), std::string::npos) << log;
  // The caller's own echo is the same text.
  EXPECT_EQ(c[1]->caller.output().find('\xff'), std::string::npos);
}

TEST_F(GroupChatRelay, WhoListsOnlyConfiguredNodesAndNoIdBeforeTheLogon) {
  log_on(1);
  // A call on node 2 that stays at the logon prompt.
  ASSERT_TRUE(wait_until([&] { return fs::exists(node_pipe(d, 2)); }, 20000));
  PipeCall waiting(node_pipe(d, 2));
  ASSERT_TRUE(waiting.caller.wait_output("LOGIN: FIRST Name or /id# => ", 30000)) << waiting.caller.output();
  enter_chat(1);
  // Node 2's second line is in node 1's image, and the supervisor has
  // written node 1's lines once more since (node 3's line, emptied here,
  // is back): node 2's first line was made with its second one there.
  node_config* one = d.image(0);
  ASSERT_TRUE(wait_until([&] { return !config_text(one->WHO_LINE2[1]).empty(); }, 20000));
  set_shared_byte(reinterpret_cast<std::uint8_t&>(one->WHO_LINE1[2][0]), 0);
  ASSERT_TRUE(wait_until([&] { return shared_char(one->WHO_LINE1[2][0]) != 0; }, 20000));
  std::size_t at = c[1]->caller.output().size();
  ASSERT_EQ(c[1]->caller.type("/who\r"), platform::NO_ERROR);
  ASSERT_TRUE(sees(1, at, "Node3: ")) << output_from(*c[1], at);
  platform::sleep_ms(300);
  std::string shown = output_from(*c[1], at);
  EXPECT_NE(shown.find("Node2: caller logging on"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Node1: (/1) USER1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Node3: ONLINE  (waiting for calls)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("4294967295"), std::string::npos) << shown;
  // Nodes 4 to 16 have no TARNINIT: not listed, and none is the console.
  for (int n = 4; n <= 16; ++n) EXPECT_EQ(shown.find("Node" + std::to_string(n) + ":"), std::string::npos) << n << shown;
}

}  // namespace
