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
