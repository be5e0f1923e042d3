// Every selection of the reader over a base of 300 messages, end to end
// on the demo's pipe node: by reference, backwards, by date, by subject
// with the thread followed forward and back, to and from a user, since
// the last read, the caller's unread mail across the bases sharing the
// msg.dat, and continuous reading past what no one may see.
#include <gtest/gtest.h>

#include "tests/reader/base_fixture.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace reader_test;

namespace {

constexpr const char* CHOICE = "(B,D,M,R,S,U,V - Q or blank quits) => ";
constexpr const char* QUIT = "[Q]uit => ";

struct Selections : ::testing::Test {
  DemoSystem d;
  std::vector<msg_rec> msgs;
  std::unique_ptr<PipeCall> c;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    msgs = write_base(d);
    static std::string marker;
    marker = std::string(field_text(msgs[279].FILENAME));
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
      reader_caller(r);
      set_field_text(r.lastread_refs[0], marker);
    }), 1u);
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", reader_caller), 2u);
    ASSERT_EQ(w.add("CAT", "", "BROWN", "pw", reader_caller), 3u);
    check_mail_at_logon(d);
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
    c = call_pipe_node(d);
    ASSERT_TRUE(c);
  }
  std::string ref(int i) { return "REF # " + shown_ref(msgs[i]); }
};

}  // namespace

TEST_F(Selections, EverySelectionFindsItsMessages) {
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(past_mail_list(g));
  ASSERT_TRUE(g.step("Main Menu (", "m\r"));
  ASSERT_TRUE(g.step("Message Menu(", "r\r"));
  ASSERT_TRUE(g.see("READ MESSAGES Submenu"));
  ASSERT_TRUE(g.see("S = Since Last Read"));

  // Since the last read, first (every message shown moves the marker):
  // it stood at message 279, and 280 is deleted.
  ASSERT_TRUE(g.step(CHOICE, "s\r"));
  ASSERT_TRUE(g.see(ref(281)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));

  // By reference.
  ASSERT_TRUE(g.step(CHOICE, "r\r"));
  ASSERT_TRUE(g.step("Enter 11-character Reference # (blank quits) => ", "A12\r"));
  ASSERT_TRUE(g.step("Invalid Reference #", ""));
  ASSERT_TRUE(g.step("(blank quits) => ", shown_ref(msgs[123]) + "\r"));
  ASSERT_TRUE(g.see("SUBJ: Subject 123"));
  ASSERT_TRUE(g.see("TIMES READ: 0   " + ref(123)));
  ASSERT_TRUE(g.see("Text of Subject 123"));
  ASSERT_TRUE(g.step(QUIT, "q\r"));

  // Backwards from the newest.
  ASSERT_TRUE(g.step(CHOICE, "b\r"));
  ASSERT_TRUE(g.see(ref(299)));
  ASSERT_TRUE(g.step("[-/+], [Q]uit => ", "\r"));
  ASSERT_TRUE(g.see(ref(298)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));

  // From a date: another's private message is skipped; mail of another
  // system shows when it is echoed and not otherwise.
  ASSERT_TRUE(g.step(CHOICE, "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", "01/21/2026\r"));
  ASSERT_TRUE(g.see(ref(201)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));
  ASSERT_TRUE(g.step(CHOICE, "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", "01/27/2026\r"));
  ASSERT_TRUE(g.see("SUBJ: Echo out"));
  ASSERT_TRUE(g.see("  TO: $2000000002/ALL <sent>"));
  ASSERT_TRUE(g.step(QUIT, "\r"));
  ASSERT_TRUE(g.see(ref(261)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));
  ASSERT_TRUE(g.step(CHOICE, "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", "01/28/2026\r"));
  ASSERT_TRUE(g.see(ref(271)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));

  // By subject, then its thread forward, back and to its origin.
  ASSERT_TRUE(g.step(CHOICE, "m\r"));
  ASSERT_TRUE(g.step("Enter Text to Match (blank quits) => ", "bo\r"));
  ASSERT_TRUE(g.step("Too Short!", ""));
  ASSERT_TRUE(g.step("(blank quits) => ", "boats\r"));
  ASSERT_TRUE(g.see(ref(10)));
  ASSERT_TRUE(g.see("* * * There are replies to this message * * *"));
  ASSERT_TRUE(g.step("[T]hread, [A]gain, ", ""));
  ASSERT_TRUE(g.step(QUIT, "t\r"));
  ASSERT_TRUE(g.see("SUBJ: (R) Boats for sale"));
  ASSERT_TRUE(g.see(ref(150)));
  ASSERT_TRUE(g.step("(T)hread, [O]rigin, ", ""));
  ASSERT_TRUE(g.step("[N]oMoreThread, ", ""));
  ASSERT_TRUE(g.step(QUIT, "\r"));  // empty: on in the thread
  ASSERT_TRUE(g.see(ref(290)));
  ASSERT_TRUE(g.step("[B]ackthread, ", ""));
  ASSERT_TRUE(g.step(QUIT, "b\r"));
  ASSERT_TRUE(g.see(ref(150)));
  ASSERT_TRUE(g.step(QUIT, "o\r"));
  ASSERT_TRUE(g.see(" The following is the current Origin (beginning thread) of this subject:"));
  ASSERT_TRUE(g.see(ref(10)));
  // Leaving the thread goes back to the matches after the first one.
  ASSERT_TRUE(g.step(QUIT, "n\r"));
  ASSERT_TRUE(g.see(ref(150)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));

  // To or from a user.
  ASSERT_TRUE(g.step(CHOICE, "u\r"));
  ASSERT_TRUE(g.step("Enter User ID# as /ID (ie: /10) or ?=Help, Blank quits => ", "/9\r"));
  ASSERT_TRUE(g.see(" - Invalid user id - range is /0 to /3"));
  ASSERT_TRUE(g.step("Blank quits => ", "/1\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", "01/01/2026\r"));
  ASSERT_TRUE(g.see(ref(40)));
  ASSERT_TRUE(g.see("* * * Please do NOT kill this message if it is of interest to others! * * *"));
  ASSERT_TRUE(g.step(QUIT, "\r"));
  ASSERT_TRUE(g.see("SUBJ: For Ann"));
  ASSERT_TRUE(g.see("<PRIVATE>   " + ref(120)));
  ASSERT_TRUE(g.step(QUIT, "q\r"));

  // The caller's unread mail: 120 was read above; 295 is base 2's.
  ASSERT_TRUE(g.step(CHOICE, "v\r"));
  ASSERT_TRUE(g.see("SUBJ: Hello Ann"));
  ASSERT_TRUE(g.step(QUIT, "\r"));
  ASSERT_TRUE(g.see("MSGBASE: 2 CONF: A Announcements"));
  ASSERT_TRUE(g.see("SUBJ: Base two news"));
  ASSERT_TRUE(g.see("Text of Base two news"));
  // The base made current for it leaves every conference to read: the
  // next mail, in base 0 again, is found.
  ASSERT_TRUE(g.step(QUIT, "\r"));
  ASSERT_TRUE(g.see("MSGBASE: 0 CONF: A General"));
  ASSERT_TRUE(g.see("SUBJ: Back in main"));
  ASSERT_TRUE(g.step(QUIT, "q\r"));
  ASSERT_TRUE(g.see(" Conference: ALL CONFERENCES"));
  ASSERT_TRUE(g.see("S = Since Last Read"));

  // Continuous reading from the last day to the end of the scan.
  ASSERT_TRUE(g.step(CHOICE, "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", "01/28/2026\r"));
  ASSERT_TRUE(g.see(ref(271)));
  ASSERT_TRUE(g.step(QUIT, "c\r"));
  ASSERT_TRUE(g.see(" - PRESS CTRL-X TO STOP CONTINUOUS MESSAGES!"));
  ASSERT_TRUE(g.see(ref(299)));
  ASSERT_TRUE(g.step(CHOICE, "q\r"));
  ASSERT_TRUE(g.step(") => ", "q\r"));
  const std::string out = c->caller.output();
  std::size_t from = out.find("PRESS CTRL-X");
  for (int hidden : {270, 280, 285, 295})
    EXPECT_EQ(out.find(ref(hidden), from), std::string::npos) << hidden;
  for (const char* theirs : {"Not for Ann", "Ann elsewhere"}) EXPECT_EQ(out.find(theirs), std::string::npos) << theirs;
  EXPECT_EQ(out.find("[Q]uit => ", out.find(ref(272))), std::string::npos) << "a prompt while reading on";
  ASSERT_TRUE(g.see("Main Menu ("));
  EXPECT_TRUE(log_off(g));
  EXPECT_EQ(+record(d, 120).RECEIVED, 1);
  EXPECT_EQ(+record(d, 123).TIMESREAD, 1);
}
