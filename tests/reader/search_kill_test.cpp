// The message menu's search, scan and kill over the reader's base of 300
// messages, end to end on the demo's pipe node.
#include <gtest/gtest.h>

#include "tests/reader/base_fixture.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace reader_test;

namespace {

constexpr const char* MORE = " - - MORE - - (Y)es, [N]o, [C]ontinuous => ";

}  // namespace

TEST(SearchScanKill, HeadersThreeToAPageAndAKillOnlyOfOnesOwnMail) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  const std::vector<msg_rec> msgs = write_base(d);
  static std::string marker;
  marker = std::string(field_text(msgs[279].FILENAME));
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
    reader_caller(r);
    set_field_text(r.lastread_refs[0], marker);
  }), 1u);
  check_mail_at_logon(d);
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  auto ref = [&](int i) { return "REF # " + shown_ref(msgs[i]); };
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(past_mail_list(g));
  ASSERT_TRUE(g.step("Main Menu (", "m\r"));

  // No conference chosen yet.
  ASSERT_TRUE(g.step("Message Menu(", "f\r"));
  ASSERT_TRUE(g.see("You need to pick a DEFAULT conference. Use the [U] option."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Message Menu(", "u\r"));
  ASSERT_TRUE(g.step(" Enter Default Conference Area => ", "0\r"));

  // The search text loses its blanks: three headers, the page prompt, the end.
  ASSERT_TRUE(g.step("Message Menu(", "f\r"));
  ASSERT_TRUE(g.see(" This Function only shows the Message Headers and NOT the actual messages!"));
  ASSERT_TRUE(g.see(" Conference: ALL CONFERENCES"));
  ASSERT_TRUE(g.step(" Enter Text To Search For (blank quits) => ", "bo ats\r"));
  ASSERT_TRUE(g.see(ref(10)));
  ASSERT_TRUE(g.see(ref(150)));
  ASSERT_TRUE(g.see(ref(290)));
  ASSERT_TRUE(g.step(MORE, "\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));

  // Since the last read, continuous after the first page.
  ASSERT_TRUE(g.step("Message Menu(", "s\r"));
  ASSERT_TRUE(g.step("('*' = Since last read, blank quits) => ", "*\r"));
  ASSERT_TRUE(g.see(ref(281)));
  ASSERT_TRUE(g.see(ref(283)));
  ASSERT_TRUE(g.step(MORE, "c\r"));
  ASSERT_TRUE(g.see(" Hit <Ctrl-X> to stop continuous scrolling"));
  ASSERT_TRUE(g.see(ref(299)));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  std::string out = c->caller.output();
  for (int hidden : {279, 280, 285, 295}) EXPECT_EQ(out.find(ref(hidden)), std::string::npos) << hidden;

  // By date: an invalid one is asked again; "n" ends at once.
  ASSERT_TRUE(g.step("Message Menu(", "s\r"));
  ASSERT_TRUE(g.step("('*' = Since last read, blank quits) => ", "13/45/2026\r"));
  ASSERT_TRUE(g.see("Invalid Date!"));
  ASSERT_TRUE(g.see(" Conference: ALL CONFERENCES"));
  ASSERT_TRUE(g.step("('*' = Since last read, blank quits) => ", "01/21/2026\r"));
  ASSERT_TRUE(g.see(ref(201)));
  ASSERT_TRUE(g.see(ref(203)));
  ASSERT_TRUE(g.step(MORE, "n\r"));
  ASSERT_TRUE(g.see("Message Menu("));
  out = c->caller.output();
  EXPECT_EQ(out.find("Not for Ann"), std::string::npos) << "another's private message listed";
  EXPECT_EQ(out.find("Press ENTER", out.find(ref(203))), std::string::npos);

  // Kill: a reference of 10 characters, another's private and public
  // messages refused, one's own deleted.
  ASSERT_TRUE(g.step(") => ", "k\r"));
  const char* ASK = "Enter 11-character REFERENCE # of message to Kill (blank quits) => ";
  ASSERT_TRUE(g.step(ASK, "A123456789\r"));
  ASSERT_TRUE(g.see(" Invalid REFERENCE # - not 11 characters!"));
  // 265 is user 1's of another system.
  for (int theirs : {200, 100, 265}) {
    ASSERT_TRUE(g.step(ASK, shown_ref(msgs[theirs]) + "\r"));
    ASSERT_TRUE(g.see(" You can only delete messages addressed TO or FROM you!"));
  }
  ASSERT_TRUE(g.step(ASK, shown_ref(msgs[40]) + "\r"));
  ASSERT_TRUE(g.see(ref(40)));
  ASSERT_TRUE(g.step(" Are you Sure you want to Delete this Message? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see(" Message Deleted!"));
  // A live message of no one: back to the menu without a word.
  ASSERT_TRUE(g.step(ASK, shown_ref(msgs[40]) + "\r"));
  ASSERT_TRUE(g.step("Message Menu(", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  EXPECT_TRUE(log_off(g));
  EXPECT_EQ(+record(d, 40).DELETED, 1);
  EXPECT_EQ(+record(d, 200).DELETED, 0);
  EXPECT_EQ(+record(d, 100).DELETED, 0);
  EXPECT_EQ(+record(d, 265).DELETED, 0);
}
