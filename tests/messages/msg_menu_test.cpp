// The message menu end to end over the demo's pipe node with the real
// vsession: the base header and the options of the caller's level, READ's
// first announcement, the choice of a group of conferences kept in the
// user record, a reused user ID's messages and notes purged at the logon.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "common/msg_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// Each test calls the pipe node of a demo system and plays the caller, waiting for a text on the
// screen and then typing the answer. What the node is to find (its configuration, users, messages,
// notes) is written before start(), and the call comes after it. The results are then read from
// the screen output and straight from the data files. A result written at logoff is read once
// ended() has seen the session go.
struct PipeMessages : ::testing::Test {
  DemoSystem d;
  void SetUp() override { ASSERT_TRUE(d.ok()) << d.error(); }
  // A fatal assertion returns only from the function it stands in; the wrapper makes the failure
  // visible here, and the tests wrap start() in the same way to stop themselves.
  void start() { ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d)); }
  std::unique_ptr<PipeCall> call() { return call_pipe_node(d); }
  // Polls for up to 15 seconds until node 1 has no session left, and names what is still running
  // if that does not happen.
  void ended() {
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
  }
};

// The expected screens depend on these values: level 10 decides the keys offered in the message
// menu and appears in the refusal of an option.
void plain_caller(user_rec& r) {
  r.LEVEL = 10;
  r.COLOR = 0;
  r.HOTKEYS = 0;
  r.EXPERT = 0;
  r.LINES_PAGE = 23;
}

}  // namespace

TEST_F(PipeMessages, TheMenuOfTheCallersLevelAndAGroupOfConferencesKeptInTheUserRecord) {
  // The names are indexed from A = 0, so 25 is Z, and the conference list must show "Z = Zeta
  // talk".
  d.edit_node(1, [](node_config& c) { set_config_text(c.MSGDES[25], "Zeta talk"); });
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  // add answers the new record's number, which is also the ID typed at the logon: DEMO gets 0, and
  // ANN gets 1 and logs on as "/1".
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
    plain_caller(r);
    // Base 0 makes these the caller's conferences at every logon.
    set_field_letters(r.MSG_R_AREAS, "APZ");
    set_field_letters(r.MSG_W_AREAS, "APZ");
    set_field_letters(r.MSG_L_AREAS, "APZ");
  }), 1u);
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "m\r"));
  // The built-in menu: its title, two columns, the keys of level 10 and below.
  ASSERT_TRUE(g.see("MESSAGE MENU"));
  // The left column is 40 characters wide and its text has 21, so 19 blanks come before the second
  // column.
  ASSERT_TRUE(g.see(std::string("Quit to the main menu") + std::string(40 - 21, ' ') + "Update conferences"));
  ASSERT_TRUE(g.see("MsgBase 000 \"MAIN\""));
  ASSERT_TRUE(g.step("Message Menu(Q,U,R,S,E,K,F,C,G,H,B) => ", "r\r"));
  ASSERT_TRUE(g.see("MSGBASE: 0 (MAIN)"));
  ASSERT_TRUE(g.see(" CURRENT CONFERENCE: '0' (ALL Conferences Combined)"));
  ASSERT_TRUE(g.see("You can change conference areas with the message menu's 'U' command"));
  // The second READ says nothing of the choice.
  ASSERT_TRUE(g.step("Message Menu(Q,U,R,S,E,K,F,C,G,H,B) => ", "r\r"));
  ASSERT_TRUE(g.see("MSGBASE: 0 (MAIN)"));
  // "1" is no key of this level: the menu refuses it and asks again.
  ASSERT_TRUE(g.step("Message Menu(", "1\r"));
  ASSERT_TRUE(g.see("Sorry, that option is not available to level 10 users!"));
  // A group typed with blanks, a comma and a "!" between the letters; B is
  // not readable, P not typed.
  ASSERT_TRUE(g.step("Message Menu(", "u\r"));
  ASSERT_TRUE(g.see(" MessageBase 0 - \"MAIN\""));
  ASSERT_TRUE(g.see("0 = All conference areas combined"));
  ASSERT_TRUE(g.see("A = General"));
  ASSERT_TRUE(g.see("P = Private mail"));
  ASSERT_TRUE(g.see("Z = Zeta talk"));
  ASSERT_TRUE(g.step(" Enter Default Conference Area => ", "*\r"));
  // Small letters count as capitals, and the blanks, the comma and the "!" are dropped. B goes too
  // because the caller may not read it, so "a, b!z" becomes AZ.
  ASSERT_TRUE(g.step("Enter Conference Letter(s) for grouping (ie: ABCHK) => ", "a, b!z\r"));
  ASSERT_TRUE(g.step("Message Menu(", "u\r"));
  ASSERT_TRUE(g.see(" Currently viewing conferences: AZ"));
  ASSERT_TRUE(g.step(" Enter Default Conference Area => ", "*\r"));
  ASSERT_TRUE(g.step("(ie: ABCHK) => ", "a, b!z\r"));
  // The output holds the whole call so far, so the search for B starts at the first list of
  // conferences. Anything with "B = " on an earlier screen does not count.
  std::string out = c->caller.output();
  std::size_t from = out.find("Conferences available to you:");
  EXPECT_EQ(out.find("B = ", from), std::string::npos) << "B is not readable";
  ASSERT_TRUE(g.step("Message Menu(", "g\r"));
  ASSERT_TRUE(g.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  ASSERT_NO_FATAL_FAILURE(ended());
  // The group is kept in the user record, not just in the session. The record is polled for up to
  // 10 seconds, as it may be written after the session has left the list.
  EXPECT_TRUE(wait_until([&] { return std::string(field_text(w.read(1).CONFERENCES)) == "AZ"; }, 10000))
      << "CONFERENCES: \"" << field_text(w.read(1).CONFERENCES) << "\"";
}

TEST_F(PipeMessages, ANewCallerWhoTakesADeletedUsersIdTakesNothingOfHis) {
  std::uint32_t here = 0;
  d.edit_node(1, [&](node_config& c) {
    // With this set, a new caller may be given the number of a deleted user, here 1.
    c.REUSE_DEL = 'y';
    // Messages carry a system number beside the user number; this node's own is needed to tell its
    // user 1 from user 1 of another system.
    here = c.PARENT_SERNUM;
  });
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("OLD", "", "SMITH", "old"), 1u);
  w.remove(1);
  {
    RecordFile<msg_rec> db;
    ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
    // More than 256 records, so that the purge is also tried where the one-byte RECNUM has started
    // again from 0.
    for (std::int32_t i = 0; i < 300; ++i) {
      msg_rec m{};
      m.RECNUM = MSG_RECNUM_NEW;
      m.CONF = 'A';
      // Message 280 is from the old user 1 and 290 is to him, and both must go. Message 299 is to
      // user 1 of another system (here + 1) and must stay. The rest do not concern him.
      m.FROM = i == 280 ? 1 : 0;
      m.FROM_PSERNUM = here;
      m.TO = i == 290 ? 1 : -1;
      m.TO_PSERNUM = i == 299 ? here + 1 : here;
      if (i == 299) m.TO = 1;
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(m, n), 0);
    }
  }
  fs::path users = d.work / "data" / "users";
  fs::create_directories(users);
  // The first three must be deleted with the old user; ID1.NEW has a similar name but must be
  // kept.
  for (const char* name : {"ID1.N00", "ID1.N07", "ID1.NPT", "ID1.NEW"}) std::ofstream(users / name) << "note";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "New", "Smith"));
  ASSERT_NO_FATAL_FAILURE(register_caller(g, "pw"));
  // The caller is still on line when the checks begin, so the purge has to be finished by the time
  // this prompt appears.
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_NE(c->caller.output().find("Your user id # will be 1"), std::string::npos);
  EXPECT_NE(c->caller.output().find(" One moment please ..."), std::string::npos);
  RecordFile<msg_rec> db;
  ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  ASSERT_EQ(db.count(), 300u);
  for (std::uint32_t n = 0; n < 300; ++n) {
    msg_rec m{};
    ASSERT_EQ(db.read(n, m), 0);
    // The plus sign turns a one-byte field into an int, so a failure prints a number and not a
    // character.
    EXPECT_EQ(+m.DELETED, (n == 280 || n == 290) ? 1 : 0) << n;
    // append replaced MSG_RECNUM_NEW by the record's position modulo 256: record 280 holds 24 and
    // record 299 holds 43. The purge marks records as deleted without moving or renumbering them.
    EXPECT_EQ(+m.RECNUM, n % 256) << n;
  }
  EXPECT_FALSE(fs::exists(users / "ID1.N00"));
  EXPECT_FALSE(fs::exists(users / "ID1.N07"));
  EXPECT_FALSE(fs::exists(users / "ID1.NPT"));
  EXPECT_TRUE(fs::exists(users / "ID1.NEW"));
}
