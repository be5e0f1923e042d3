// Text one caller writes for another runs only its presentation commands,
// whatever its author's rights: a message meant to take over its reader's
// session, show him other users' records, write the log or freeze him is
// shown to him as the text it is.
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

TEST_F(EntryDemo, AMessageMeantToTakeOverItsReaderIsShownToHimAsText) {
  // Ann's is an old account with every display-command letter.
  ASSERT_NO_FATAL_FAILURE(add_users([](user_rec& r) {
    plain_caller(r);
    set_field_letters(r.DISP_CMDS, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  }));
  const user_rec bob_before = UserWriter(d).read(2);
  const std::vector<std::string> refused = {
      "@Z1=\"\\Q\\Q\\Q\\S\\10\\owned99\\owned99\\Q\\G\\Y\\N\";@S1;",
      "@I1\"C:\\bbs\\user.dat\" @I1\"C:\\bbs\\TARNINIT.1\"",
      "@T\"owned the log\" @W30000; bye",
  };
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
    ASSERT_NO_FATAL_FAILURE(enter_to_2(g, "Hello"));
    ASSERT_TRUE(g.step("001: ", "Hello @U3,\r"));
    for (std::size_t i = 0; i < refused.size(); ++i)
      ASSERT_TRUE(g.step(str_printf("%03u: ", unsigned(i + 2)), refused[i] + "\r"));
    ASSERT_TRUE(g.step("005: ", "/EXIT\r"));
    ASSERT_TRUE(g.step("Select (", "s\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("CC to (", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
  }
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("Main Menu (", "m\r"));
    ASSERT_TRUE(g.step("Message Menu(", "r\r"));
    ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
    ASSERT_TRUE(g.see("Hello Bob,"));  // a shown value runs
    for (const std::string& line : refused) ASSERT_TRUE(g.see(line));
    // Well before the W's 30 seconds.
    ASSERT_TRUE(g.step("[Q]uit => ", "q\r", 15000));
    ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
    EXPECT_EQ(c->caller.output().find("owned99\r\n"), std::string::npos) << "nothing was typed for him";
  }
  const user_rec bob_after = UserWriter(d).read(2);
  EXPECT_EQ(std::memcmp(bob_after.PASSWORD, bob_before.PASSWORD, sizeof bob_before.PASSWORD), 0);
  EXPECT_EQ(field_text(bob_after.FIRSTNAME), field_text(bob_before.FIRSTNAME));
  std::ifstream log(d.work / "data" / "logs" / "activity.1", std::ios::binary);
  const std::string logged{std::istreambuf_iterator<char>(log), {}};
  EXPECT_NE(logged.find("BOB"), std::string::npos) << "the log is read";
  EXPECT_EQ(logged.find("owned the log"), std::string::npos);
  EXPECT_EQ(logged.find("user.dat"), std::string::npos);
}

// A saved text the scanner finds harmful (a key re-map: the editors keep
// no ESC, so the scanner is one that says so) locks its writer out: the
// call ends, the lock-out is in his record for his next call, the message
// is taken back and the sysop has the notice.
TEST_F(EntryDemo, AHarmfulTextLocksItsWriterOutInHisRecord) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  const fs::path scanner = d.bbs / "ansiscan";
  fs::remove(scanner);
  std::ofstream(scanner) << "#!/bin/sh\nexit 4\n";
  fs::permissions(scanner, fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  ASSERT_NO_FATAL_FAILURE(enter_to_2(g, "Keys"));
  ASSERT_TRUE(g.step("001: ", "Press any key\r"));
  ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(g.step("Select (", "s\r"));
  ASSERT_TRUE(g.see("You are being Locked Out!!", 30000)) << c->caller.output();
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty() && !d.user_segment_held(1); }, 20000))
      << running(d);
  EXPECT_EQ(+users(d).at(1).LOCKED_OUT, 1);
  const std::vector<msg_rec> v = records();
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(+v[0].DELETED, 1);
  bool noticed = false;
  for (const msg_rec& m : v)
    noticed = noticed || (m.TO == 0 && field_text(m.SUBJECT) == "User /1 Locked Out!");
  EXPECT_TRUE(noticed);
}
