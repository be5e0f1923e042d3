// The addressee prompt's refusals, a message to ALL (no privacy, receipt
// or copies), and the two comments to the sysop.
#include <regex>

#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

// A single scripted call tries addressees that are refused, writes a message to ALL, and leaves
// one comment from the main menu and one at logoff. Each step waits for a prompt before it types,
// so the script must follow the order in which the program asks. When the session has ended, the
// stored records are read back in the order of entry: the message to ALL, the menu comment, the
// logoff comment.
TEST_F(EntryDemo, RefusedAddresseesAMessageToAllAndTheCommentsToTheSysop) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  {
    // The numbers 4 to 6 rest on add_users having filled 0 to 3. The writer is closed at the end
    // of the block, before the node starts.
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEL", "", "GONE", "pw", [](user_rec& r) {
      plain_caller(r);
      r.DELETED = 1;
    }), 4u);
    ASSERT_EQ(w.add("LOCK", "", "OUT", "pw", [](user_rec& r) {
      plain_caller(r);
      r.LOCKED_OUT = 1;
    }), 5u);
    ASSERT_EQ(w.add("NO", "", "READ", "pw", [](user_rec& r) {
      plain_caller(r);
      // This user may read only B, while the message is entered in A.
      set_field_letters(r.MSG_R_AREAS, "B");
    }), 6u);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  ASSERT_TRUE(g.step("Message Menu(", "e\r"));
  ASSERT_TRUE(g.step("Which Conference (? for list) => ", "a\r"));
  const std::string ask = "Addressee? (/ID#, ALL, SYSOP, ?=Userlist, blank quits) => ";
  // "/7" and "/-1" lie just outside the range on either side. The highest number is that of the
  // last user added, so another user changes the text expected here.
  const struct {
    const char* typed;
    const char* answer;
  } refused[] = {
      {"/7", "Invalid User ID. Range is /0 to /6"},
      {"/-1", "Invalid User ID. Range is /0 to /6"},
      {"/4", "User (DEL GONE) has been deleted!"},
      {"/5", "User (LOCK OUT) has been locked out!"},
      {"bob", "Invalid 'TO' parameter. IF using /ID#, make sure you start with /"},
  };
  for (const auto& r : refused) {
    // Each refusal must lead back to the same prompt, or the next round would wait in vain.
    ASSERT_TRUE(g.step(ask, std::string(r.typed) + "\r"));
    ASSERT_TRUE(g.see(r.answer)) << r.typed;
  }
  // User 6 exists and is neither deleted nor locked out, so his name is offered for confirmation.
  // The missing right to read is reported only after that.
  ASSERT_TRUE(g.step(ask, "/6\r"));
  ASSERT_TRUE(g.step("To \"NO READ\" (ENTER=Y) (Y/N) => ", "\r"));
  ASSERT_TRUE(g.see("That user does not have READ access to conference A of MsgBase 0"));
  ASSERT_TRUE(g.step(ask, "all\r"));
  ASSERT_TRUE(g.step("Subject => ", "to  everyone \r"));
  // Neither month 13 nor day 45 exists; the date is asked for again, and the blank answer leaves
  // EXPDATE empty.
  ASSERT_TRUE(g.step(") or blank for None => ", "13/45/2020\r"));
  ASSERT_TRUE(g.see("Invalid Expiration Date!"));
  ASSERT_TRUE(g.step(") or blank for None => ", "\r"));
  ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
  ASSERT_TRUE(g.step("001: ", "Hello all of you\r"));
  ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(g.step("Select (", "s\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Message Menu(", "q\r"));
  ASSERT_TRUE(g.step("Main Menu (", "c\r"));
  ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
  ASSERT_TRUE(g.step("001: ", "A word to the sysop\r"));
  ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(g.step("Select (", "s\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Main Menu (", "g\r"));
  // From the main menu this prompt ends in "==> "; the one reached from the message menu has "=>
  // ".
  ASSERT_TRUE(g.step("Disconnect? (Y/N) ==> ", "y\r"));
  ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
  ASSERT_TRUE(g.step("001: ", "Good night\r"));
  ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(g.step("Select (", "s\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(ended());
  // Nothing was stored for a refused addressee, and no copy was offered.
  EXPECT_EQ(c->caller.output().find("CC to ("), std::string::npos);
  EXPECT_EQ(c->caller.output().find("Do you want a receipt"), std::string::npos);

  std::vector<msg_rec> v = records();
  // Had a refused addressee left a record, there would be more than three.
  ASSERT_EQ(v.size(), 3u);
  // -1 stands for ALL; the comments below carry 0, the sysop's user number.
  EXPECT_EQ(+v[0].TO, -1);
  EXPECT_EQ(+v[0].PRIVATE, 0);
  EXPECT_EQ(+v[0].RECEIPT, 0);
  EXPECT_EQ(+v[0].ECHO, 0);
  // The subject was typed as "to  everyone " and is stored in capitals, with the double blank
  // reduced to one and the last blank cut off.
  EXPECT_EQ(field_text(v[0].SUBJECT), "TO EVERYONE");
  EXPECT_EQ(field_text(v[0].EXPDATE), "");
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    // Comments go to conference B of base 0 and are private, although the message before them was
    // entered in A.
    EXPECT_EQ(v[i].CONF, 'B');
    EXPECT_EQ(+v[i].TO, 0);
    EXPECT_EQ(+v[i].PRIVATE, 1);
    EXPECT_EQ(+v[i].MSGBASE, 0);
    EXPECT_TRUE(fs::exists(text_path(v[i])));
  }
  // The subjects are made by the program and carry the time of the call, so only their pattern can
  // be checked. One has "at" before the time, the other a comma.
  const std::string menu_comment(field_text(v[1].SUBJECT)), logoff_comment(field_text(v[2].SUBJECT));
  EXPECT_TRUE(std::regex_match(menu_comment,
                               std::regex("Comment to Sysop - \\d\\d/\\d\\d/\\d{4} at \\d\\d:\\d\\d\\.\\d\\d")))
      << menu_comment;
  EXPECT_TRUE(std::regex_match(logoff_comment,
                               std::regex("Comment at Logoff - \\d\\d/\\d\\d/\\d{4}, \\d\\d:\\d\\d\\.\\d\\d")))
      << logoff_comment;
  // The /EXIT line only ends the entry and is not stored; the typed line is kept with CR LF.
  EXPECT_EQ(text_of(v[2]), "Good night\r\n");
}
