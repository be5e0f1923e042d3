// Entry through the reader: the sender edits his message in the line
// editor (record and text rewritten in place), the addressee reads both
// lines and replies.
#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

// Carries one message through two calls: user 1 writes it and changes a line through the reader,
// then user 2 views it and replies. The REF# links the steps, since the edit finds the message by
// it, the save must report it again and the second caller's logon must announce it. The records
// are read after each stage: one after the entry, still one after the edit, two after the reply.
TEST_F(EntryDemo, TheSenderEditsAndTheAddresseeReadsAndReplies) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
    ASSERT_NO_FATAL_FAILURE(enter_to_2(g, "Lunch"));
    ASSERT_TRUE(g.step("001: ", "Noon at the docks?\r"));
    ASSERT_TRUE(g.step("002: ", "Bring a hat.\r"));
    ASSERT_TRUE(g.step("003: ", "/EXIT\r"));
    ASSERT_TRUE(g.step("Select (", "s\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("CC to (", "\r"));
    // Read while the call is still on, because the reader asks for the REF# next.
    std::vector<msg_rec> v = records();
    ASSERT_EQ(v.size(), 1u);
    const std::string ref = ref_shown_form(field_text(v[0].FILENAME));
    ASSERT_TRUE(g.step("Message Menu(", "r\r"));
    ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "r\r"));
    ASSERT_TRUE(g.step("Enter 11-character Reference # (blank quits) => ", ref + "\r"));
    ASSERT_TRUE(g.see("Noon at the docks?"));
    ASSERT_TRUE(g.step("[Q]uit => ", "e\r"));
    ASSERT_TRUE(g.step("Use ANSI Editor? (Y/N) => ", "n\r"));
    // An existing text is listed first.
    ASSERT_TRUE(g.see("001: Noon at the docks?"));
    ASSERT_TRUE(g.see("002: Bring a hat."));
    // A loaded text leads straight to the Select prompt, with no /EXIT typed first.
    ASSERT_TRUE(g.step("Select (", "r\r"));
    ASSERT_TRUE(g.step("Replace which line (1-2, blank quits) => ", "1\r"));
    ASSERT_TRUE(g.step("Is this the line you wish to replace? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.step("Enter Replacement line below:", "One at the docks?\r"));
    ASSERT_TRUE(g.step("Select (", "s\r"));
    ASSERT_TRUE(g.see("Message saved as REF# " + ref));
    // A saved edit returns to the reader's menu without the CC question that follows a new
    // message.
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
  }
  std::vector<msg_rec> v = records();
  ASSERT_EQ(v.size(), 1u) << "the edit rewrote the record in place";
  // The whole text must match, so nothing of the old one, a character longer, may trail behind the
  // new.
  EXPECT_EQ(text_of(v[0]), "One at the docks?\r\nBring a hat.\r\n");
  // The end of the session is not enough for a second call: the node's pipe must be there again,
  // or there is nothing to connect to.
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
    ASSERT_TRUE(g.see("MSGBASE 000 - REF# " + ref_shown_form(field_text(v[0].FILENAME)) + "  FROM /1 (ANN SMITH)"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("Main Menu (", "m\r"));
    ASSERT_TRUE(g.step("Message Menu(", "r\r"));
    ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
    ASSERT_TRUE(g.see("One at the docks?"));
    ASSERT_TRUE(g.see("Bring a hat."));
    ASSERT_TRUE(g.step("[Q]uit => ", "r\r"));
    // Lower-case "none" here, unlike the prompt in enter_to_2, so that helper's steps do not fit a
    // reply.
    ASSERT_TRUE(g.step(") or blank for none) => ", "\r"));
    ASSERT_TRUE(g.step("Do you want a receipt for this message (ENTER=N) (Y/N) => ", "\r"));
    ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
    ASSERT_TRUE(g.step("001: ", "Noon is fine.\r"));
    ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
    ASSERT_TRUE(g.step("Select (", "s\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    // The reply ends back at the message it answers, so it takes one Q to leave that message and
    // another to leave the reader's menu.
    ASSERT_TRUE(g.see("Returning to original message"));
    ASSERT_TRUE(g.step("[Q]uit => ", "q\r"));
    ASSERT_TRUE(g.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
  }
  v = records();
  ASSERT_EQ(v.size(), 2u);
  // A reply changes two records: it adds its own and counts itself in the original.
  EXPECT_EQ(+v[0].REPLIES, 1);
  EXPECT_EQ(+v[1].ISREPLY, 1);
  EXPECT_EQ(+v[1].FROM, 2);
  // No addressee was typed; the reply goes to the sender of the message it answers.
  EXPECT_EQ(+v[1].TO, 1);
  EXPECT_EQ(text_of(v[1]), "Noon is fine.\r\n");
}
