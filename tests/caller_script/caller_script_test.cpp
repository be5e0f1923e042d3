#include "tests/caller_script/caller_script.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fixture {
namespace {

struct Far {
  std::string sent;
  int hung = 0;
  std::vector<std::string> log;
  ScriptActions act{[this](std::string_view b) { sent += b; }, [this] { ++hung; },
                    [this](std::string_view t) { log.emplace_back(t); }};
};

CallerScript parsed(const std::string& text) {
  CallerScript s;
  std::string err;
  EXPECT_TRUE(CallerScript::parse(text, s, err)) << err;
  return s;
}

TEST(CallerScript, ExpectsSendsWaitsAndHangsUp) {
  CallerScript s = parsed("# caller\ntimeout 500\nexpect baud\\r\\n\nsend y\\r\nwait 100\n"
                          "expect bye\nhangup\nsend never\n");
  Far far;
  s.start();
  s.tick(0, far.act);
  EXPECT_EQ(far.sent, "");
  s.received("Connected at 2400 baud\r\n");
  s.tick(10, far.act);
  EXPECT_EQ(far.sent, "y\r");
  s.tick(50, far.act);
  EXPECT_EQ(s.next_due(50), 60);
  s.received("bye");
  s.tick(110, far.act);
  EXPECT_EQ(far.hung, 1);
  EXPECT_EQ(far.sent, "y\r");
  EXPECT_FALSE(s.running());
  EXPECT_FALSE(s.failed());
  EXPECT_EQ(s.exit_code(), 0);

  std::string err;
  EXPECT_FALSE(CallerScript::parse("jump 3\n", s, err));
  EXPECT_NE(err.find("line 1"), std::string::npos);
}

// A caller who waited in vain gives up: logged, hung up, exit code 1.
TEST(CallerScript, ATimedOutExpectHangsUpAndFails) {
  CallerScript s = parsed("timeout 100\nexpect never\nsend after\n");
  Far far;
  s.start();
  s.tick(0, far.act);
  s.tick(99, far.act);
  EXPECT_FALSE(s.failed());
  s.tick(100, far.act);
  EXPECT_TRUE(s.failed());
  EXPECT_FALSE(s.running());
  EXPECT_EQ(far.hung, 1);
  EXPECT_EQ(far.sent, "");
  EXPECT_EQ(s.exit_code(), 1);
  ASSERT_EQ(far.log.size(), 1u);
  EXPECT_EQ(far.log[0], "! expect timed out: never");
}

// The other side ending the call fails a script only while an expect is
// still ahead of it.
TEST(CallerScript, TheCallEndingLeavesAnExpectAheadUnmet) {
  const struct {
    const char* script;
    const char* received;
    bool failed;
  } table[] = {
      {"expect Name?\n", "", true},                        // at the expect
      {"expect Name?\nsend x\nexpect Bye\n", "Name?", true},  // one met, one ahead
      {"wait 5000\nexpect Bye\n", "", true},                // ahead, behind a wait
      {"expect Bye\n", "Bye", false},                       // met by the last bytes
      {"expect Bye\nwait 5000\nsend x\n", "Bye", false},    // only a wait and a send ahead
  };
  for (const auto& row : table) {
    CallerScript s = parsed(row.script);
    Far far;
    s.start();
    s.received(row.received);
    s.tick(0, far.act);
    s.call_ended(far.act);
    EXPECT_EQ(s.failed(), row.failed) << row.script;
    EXPECT_FALSE(s.running()) << row.script;
    EXPECT_EQ(far.hung, 0) << row.script;
    EXPECT_EQ(far.log.empty(), !row.failed) << row.script;
  }
}

TEST(CallerScript, Escapes) {
  EXPECT_EQ(unescape("a\\r\\n\\x41\\xff\\\\b\\e"), std::string("a\r\nA\xff\\b\x1b"));
}

}  // namespace
}  // namespace fixture
