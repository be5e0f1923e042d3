// A message written over the pipe node with the line editor: its REF#,
// its text in the conference's folder, its record, and a carbon copy.
#include <fstream>
#include <regex>

#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

// Types messages in through a real call to the pipe node, then reads the message base from disk
// and compares it with what was typed. The first test answers the CC question with one user's ID,
// the second with a note that lists several. Accounts are written before the node starts, and
// records are read only after goodbye_from_message_menu has seen the session end. Each copy must
// show up as a record with a text of its own.
TEST_F(EntryDemo, AMessageToAUserWithTheLineEditorAndACarbonCopy) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  ASSERT_NO_FATAL_FAILURE(enter_to_2(g, "Two lines"));
  ASSERT_TRUE(g.step("001: ", "The first line of it\r"));
  ASSERT_TRUE(g.step("002: ", "and the second one.\r"));
  ASSERT_TRUE(g.step("003: ", "/EXIT\r"));
  // The prompt has no G because plain_caller leaves DISP_CMDS empty; a caller with a letter there
  // gets ",G" at the end of the list.
  ASSERT_TRUE(g.step("Select (S,T,D,I,C,A,E,R) => ", "s\r"));
  ASSERT_TRUE(g.see("Message saved as REF# "));
  ASSERT_TRUE(g.see("Checking Validity ..."));
  // The match results hold iterators into this string, so it must stay unchanged for as long as
  // ref is used, which is down to the FILENAME check.
  std::string out = c->caller.output();
  std::smatch ref;
  ASSERT_TRUE(std::regex_search(out, ref, std::regex("Message saved as REF# ([A-Z0-9]+)"))) << out;
  EXPECT_EQ(ref[1].length(), 11);
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("CC to (/ID, ?=HelpList, #nn=Notepad w/CC list, blank quits) => ", "/3\r"));
  ASSERT_TRUE(g.step("CC to \"CAROL WHITE\" (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see("CC sent."));
  ASSERT_TRUE(g.step("CC to (", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));

  std::vector<msg_rec> v = records();
  ASSERT_EQ(v.size(), 2u);
  const msg_rec& m = v[0];
  EXPECT_EQ(ref_shown_form(field_text(m.FILENAME)), ref[1].str());
  EXPECT_EQ(m.CONF, 'A');
  EXPECT_EQ(+m.FROM, 1);
  EXPECT_EQ(+m.TO, 2);
  // NUM and TO agree in the original and part in the copy, where TO is 3 and NUM is still 2.
  EXPECT_EQ(+m.NUM, 2);
  EXPECT_EQ(+m.CC, 0);
  EXPECT_EQ(field_text(m.SUBJECT), "TWO LINES");
  // Two blanks, because the empty middle name keeps its place; the prompts show such a name with
  // one.
  EXPECT_EQ(field_text(m.FROM_USERNAME), "ANN  SMITH");
  EXPECT_EQ(field_text(m.FROM_FILENAME), field_text(m.FILENAME));
  EXPECT_TRUE(fs::exists(text_path(m))) << text_path(m);
  EXPECT_EQ(text_of(m), "The first line of it\r\nand the second one.\r\n");
  // The copy: to user 3, its own REF# and text, the first addressee kept.
  const msg_rec& cc = v[1];
  EXPECT_EQ(+cc.CC, 1);
  EXPECT_EQ(+cc.TO, 3);
  EXPECT_EQ(+cc.NUM, 2);
  EXPECT_NE(field_text(cc.FILENAME), field_text(m.FILENAME));
  EXPECT_EQ(field_text(cc.FROM_FILENAME), field_text(m.FILENAME));
  EXPECT_EQ(text_of(cc), text_of(m));
}

TEST_F(EntryDemo, ANoteServesAsTheCarbonCopyList) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  fs::path users = d.work / "data" / "users";
  fs::create_directories(users);
  // Only the first line yields copies: /3, /0 and /2, with or without a comma between them. The
  // second does not begin with an ID and is passed over. The stream is a temporary, so the note is
  // closed before the node starts.
  std::ofstream(users / "ID1.N05", std::ios::binary) << "/3,/0/2\r\nskip me /3\r\n$1/2\r\n";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  ASSERT_NO_FATAL_FAILURE(enter_to_2(g, "Copies"));
  ASSERT_TRUE(g.step("001: ", "For several readers\r"));
  ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(g.step("Select (", "s\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  const std::string cc = "CC to (/ID, ?=HelpList, #nn=Notepad w/CC list, blank quits) => ";
  ASSERT_TRUE(g.step(cc, "#123\r"));
  ASSERT_TRUE(g.see("Valid Range is 0 to 99"));
  ASSERT_TRUE(g.step(cc, "#7\r"));
  ASSERT_TRUE(g.see("Notepad 07 not found!"));
  ASSERT_TRUE(g.step(cc, "#5\r"));
  // Each ID of the note without the question; the remote line is refused
  // (no remote mail for this caller).
  ASSERT_TRUE(g.see("CC to \"CAROL WHITE\" (Y/N) => Y"));
  ASSERT_TRUE(g.see("CC sent."));
  ASSERT_TRUE(g.see("CC to \"DEMO SYSOP\" (Y/N) => Y"));
  ASSERT_TRUE(g.see("CC sent."));
  ASSERT_TRUE(g.see("CC to \"BOB JONES\" (Y/N) => Y"));
  ASSERT_TRUE(g.see("CC sent."));
  ASSERT_TRUE(g.see("Sorry, you are unauthorized to send remote mail!"));
  ASSERT_TRUE(g.step(cc, "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
  std::vector<msg_rec> v = records();
  ASSERT_EQ(v.size(), 4u);
  // The original to 2, then the copies in the note's order. User 2 appears twice: having the
  // original does not keep him from getting a copy.
  const std::int32_t to[] = {2, 3, 0, 2};
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(+v[i].TO, to[i]) << i;
    EXPECT_EQ(+v[i].CC, i == 0 ? 0 : 1) << i;
    EXPECT_EQ(text_of(v[i]), "For several readers\r\n") << i;
  }
}
