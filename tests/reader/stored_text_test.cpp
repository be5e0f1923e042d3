// A message stored before its text was made safe reaches its reader over
// a pipe with its colour and cursor movement only: no control strings,
// resets, terminal requests or 0xFF, in its text or in its header.
#include <gtest/gtest.h>

#include "tests/reader/base_fixture.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace reader_test;

TEST(StoredTexts, AnOldMessageReachesItsReaderWithoutTerminalControls) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", reader_caller), 1u);
  ASSERT_EQ(w.add("BOB", "", "JONES", "pw", reader_caller), 2u);
  check_mail_at_logon(d);
  msg_rec m = fixture_msg(5, "Sale\x1b]0;owned\x07 to\xff" "day", 1, 2);
  (void)store(d, m,
              "first\x1b]0;owned\x07 line\r\n"
              "reset\x1b" "c request\x1bZ status\x1b[6n\x1b[5n attributes\x1b[c\x1b[>c clear\x9b" "2J\r\n"
              "ke\xffpt \x1b[1;31mred\x1b[0m \x1b[2Cmoved end\r\n");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
  ASSERT_NO_FATAL_FAILURE(past_mail_list(g));
  ASSERT_TRUE(g.step("Main Menu (", "m\r"));
  ASSERT_TRUE(g.step("Message Menu(", "r\r"));
  ASSERT_TRUE(g.step("Enter Choice (B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
  ASSERT_TRUE(g.see("SUBJ: Sale today"));
  ASSERT_TRUE(g.see("first line"));
  ASSERT_TRUE(g.see("reset request status attributes clear2J"));
  // 0xFF would start a control pair for the pipe client, taking the "p" with it.
  ASSERT_TRUE(g.see("kept \x1b[1;31mred\x1b[0m \x1b[2Cmoved end"));
  ASSERT_TRUE(g.step("[Q]uit => ", "q\r"));
  ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
  ASSERT_TRUE(g.step("Message Menu(", "g\r"));
  ASSERT_TRUE(g.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  const std::string out = c->caller.output();
  for (const char* gone : {"\x1b]", "\x1b" "c", "\x1bZ", "\x1b[6n", "\x1b[5n", "\x1b[c", "\x1b[>c", "\x9b"})
    EXPECT_EQ(out.find(gone), std::string::npos) << "reached the reader: " << testing::PrintToString(std::string(gone));
}
