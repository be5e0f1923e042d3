// A reply written in the full-screen editor end to end: the real session
// on the demo's pipe node, the pipe caller in a tmux pane (an ANSI
// terminal), a message read in the message menu and answered with R; the
// editor's options bring in marked lines of it quoted.  The stored reply
// is looked up through the record layer and compared with the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/msg_text.h"
#include "common/record_file.h"
#include "common/scramble.h"
#include "tests/editor/caller_pane.h"
#include "tests/reader/base_fixture.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// Cuts after the last character that is not a blank, so "ab  " keeps 2 characters. A row of blanks
// alone becomes empty, which is what lets the unused rows at the window's end be dropped below.
std::string trimmed(std::string s) {
  std::size_t n = s.find_last_not_of(' ');
  s.resize(n == std::string::npos ? 0 : n + 1);
  return s;
}

TEST(ReplyQuote, MarkedLinesOfTheMessageReadAreQuotedIntoTheStoredReply) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  std::uint32_t serial = 0;
  // The node's record is only read here: the serial number is needed at the end to make the key
  // for the stored text.
  d.edit_node(1, [&](node_config& c) { serial = c.PARENT_SERNUM; });
  {
    // The writer lives in this block alone, so it is gone before the message is stored and the
    // node starts. The record numbers asserted, 1 for ANN and 2 for BOB, are the ones the reply's
    // FROM and TO are checked against.
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
      reader_test::reader_caller(r);
      // Set after reader_caller, so these values hold whatever it puts there.
      r.COLOR = 1;
      r.PRIVMSG = 0;
    }), 1u);
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", reader_test::reader_caller), 2u);
  }
  // The second line hides a terminal title sequence, ESC ]2; up to BEL. The quote expected below
  // is plain "Second line", so the sequence has to vanish whole, its text included.
  const std::uint32_t original = reader_test::store(
      d, reader_test::fixture_msg(5, "Picnic", 2, 1),
      "First line of the original\r\nSecond\x1b]2;owned\x07 line\r\nThird line\r\nLast line\r\n");

  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  CallerPane pane(d);
  ASSERT_TRUE(pane.call()) << running(d);
  ASSERT_NO_FATAL_FAILURE(log_on(pane, "/1", "pw"));
  // No keys: this step only waits, and moves the search on past the text.
  ASSERT_TRUE(pane.step("to read your personal mail.", ""));
  ASSERT_TRUE(pane.step("Press ENTER", "\r"));
  ASSERT_TRUE(pane.step("Main Menu (", "m\r"));
  ASSERT_TRUE(pane.step("Message Menu(", "r\r"));
  ASSERT_TRUE(pane.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
  ASSERT_TRUE(pane.see("Third line"));
  ASSERT_TRUE(pane.step("[Q]uit => ", "r\r"));
  ASSERT_TRUE(pane.step(") or blank for none) => ", "\r"));
  ASSERT_TRUE(pane.step("Do you want a receipt for this message (ENTER=N) (Y/N) => ", "\r"));
  ASSERT_TRUE(pane.step("Editor Type: A)nsi or L)ine => ", "a\r"));
  ASSERT_TRUE(pane.see("Hit <ESC><ESC> for options."));
  pane.type("You wrote:\r");
  pane.press({"Escape", "Escape"});
  ASSERT_TRUE(pane.step("Choice => ", "3\r"));
  ASSERT_TRUE(pane.see("004: Last line"));
  ASSERT_TRUE(pane.step("Press M to MARK lines, any other key to continue...", "m\r"));
  ASSERT_TRUE(pane.step("Enter Lines to Mark as XXX,YYY => ", "1,3\r"));
  ASSERT_TRUE(pane.step("Press ENTER", "\r"));
  ASSERT_TRUE(pane.step("Choice => ", "q\r"));
  pane.press({"C-v"});
  const std::vector<std::string> quoted = {"You wrote:", ">First line of the original", ">Second line",
                                           ">Third line"};
  std::vector<std::string> shown;
  bool drawn = wait_until(
      [&] {
        std::vector<std::string> rows = pane.rows();
        // Indices 9 to 21 are screen rows 10 to 22, the editor's 13 text rows. They are polled
        // because the terminal may draw later than the text arrives.
        shown.assign(rows.begin() + 9, rows.begin() + 22);
        for (std::string& r : shown) r = trimmed(r);
        while (!shown.empty() && shown.back().empty()) shown.pop_back();
        return shown == quoted;
      },
      10000);
  ASSERT_TRUE(drawn) << pane.screen();

  pane.press({"C-k"});
  ASSERT_TRUE(pane.step("Save Message (Y/N) => ", "y"));
  ASSERT_TRUE(pane.see("Message saved as REF# "));
  ASSERT_TRUE(pane.step("Press ENTER", "\r"));
  ASSERT_TRUE(pane.see("Returning to original message"));
  ASSERT_TRUE(pane.step("[Q]uit => ", "q\r"));
  ASSERT_TRUE(pane.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
  ASSERT_TRUE(pane.step("Message Menu(", "g\r"));
  ASSERT_TRUE(pane.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(pane.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  // The records are read only once the node has no session left.
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);

  ASSERT_EQ(reader_test::records(d), 2u);
  const msg_rec read = reader_test::record(d, original);
  const msg_rec reply = reader_test::record(d, original + 1);
  // The unary plus hands the macro a value instead of a reference to the record's field.
  EXPECT_EQ(+read.REPLIES, 1);
  EXPECT_EQ(+reply.ISREPLY, 1);
  EXPECT_EQ(+reply.FROM, 1);
  EXPECT_EQ(+reply.TO, 2);
  EXPECT_EQ(+reply.CONF, 'A');
  std::string text;
  ASSERT_EQ(read_msg_text((d.work / "data" / "msgs" / "A" / std::string(field_text(reply.FILENAME))).string(),
                          digit_sum_key(serial), text),
            0);
  // Every line ends in CR LF, the last too, so a missing or extra line end fails the comparison.
  std::string expected;
  for (const std::string& line : quoted) expected += line + "\r\n";
  EXPECT_EQ(text, expected);
  // The rows would not show a title change, so the search goes through everything sent during the
  // call, the first reading of the message as well as the reread.
  EXPECT_EQ(pane.sent().find("\x1b]2;owned"), std::string::npos) << "the original's title set reached the replier";
}

}  // namespace
