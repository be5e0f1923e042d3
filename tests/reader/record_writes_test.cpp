// What the reader writes back into a message's record is only what it
// changed: a kill or a showing another node made meanwhile stays, both in
// the bookkeeping after a message is shown and in the mark of a reply.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/reader/base_fixture.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace reader_test;

namespace {

// Another node's change of one field of record N.
template <class V>
void change_field(const DemoSystem& d, std::uint32_t n, std::size_t at, V value) {
  RecordFile<msg_rec> db;
  ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  ASSERT_EQ(db.write_part(n, at, &value, sizeof value), 0);
}

}  // namespace

TEST(ReaderWrites, AShowingAndAKillMadeMeanwhileOutliveTheBookkeepingAndTheReply) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", reader_caller), 1u);
  ASSERT_EQ(w.add("BOB", "", "JONES", "pw", [](user_rec& r) {
    reader_caller(r);
    r.PRIVMSG = 0;
    r.DISPLAY_MORE = 1;  // the text pauses at More: another node acts then
  }), 2u);
  std::string text;
  for (int i = 1; i <= 40; ++i) text += str_printf("Line %02d of the notice\r\n", i);
  const std::uint32_t n = store(d, fixture_msg(5, "Notice", 1, 2), text);
  check_mail_at_logon(d);
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
  ASSERT_NO_FATAL_FAILURE(past_mail_list(g));
  ASSERT_TRUE(g.step("Main Menu (", "m\r"));
  ASSERT_TRUE(g.step("Message Menu(", "r\r"));
  ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
  ASSERT_TRUE(g.see("Line 01 of the notice"));
  ASSERT_TRUE(g.see("- - - More - - -"));
  // Another reader showed it meanwhile.
  ASSERT_NO_FATAL_FAILURE(change_field(d, n, offsetof(msg_rec, TIMESREAD), std::int32_t(5)));
  ASSERT_TRUE(g.step("[N]onstop => ", "n\r"));
  ASSERT_TRUE(g.see("Line 40 of the notice"));
  ASSERT_TRUE(g.see("[Q]uit => "));
  msg_rec m = record(d, n);
  EXPECT_EQ(+m.TIMESREAD, 6) << "the showing of the other node was undone";
  EXPECT_EQ(+m.RECEIVED, 1);

  // The sysop kills it while the caller writes his reply.
  ASSERT_NO_FATAL_FAILURE(change_field(d, n, offsetof(msg_rec, DELETED), std::uint8_t(1)));
  ASSERT_EQ(c->caller.type("r\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step(") or blank for none) => ", "\r"));
  ASSERT_TRUE(g.step("Do you want a receipt for this message (ENTER=N) (Y/N) => ", "\r"));
  ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
  ASSERT_TRUE(g.step("001: ", "Thanks.\r"));
  ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(g.step("Select (", "s\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("Returning to original message"));
  ASSERT_TRUE(g.see("[Q]uit => "));
  m = record(d, n);
  EXPECT_EQ(+m.DELETED, 1) << "the kill was undone by the reply";
  EXPECT_EQ(+m.REPLIES, 1);
  EXPECT_EQ(+m.TIMESREAD, 6);
  ASSERT_EQ(records(d), 2u);
  EXPECT_EQ(+record(d, 1).ISREPLY, 1);
  ASSERT_EQ(c->caller.type("q\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
  ASSERT_TRUE(g.see("Message Menu("));
}
