// Messages to users of other systems: the addressee "$system/ID" for a
// caller allowed remote mail, with the echo question answered both ways,
// and the same entry refused for a caller who is not.
#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

namespace {

// Enters mail for other systems and checks both the questions asked and the fields stored. The
// first test gives its caller the rights for remote and private mail, tries malformed addresses,
// then runs a table whose rows hold the answers to type and the values to expect. The second sends
// a well-formed remote address from a caller without the right and expects a refusal and no
// record. Both look through the whole output after the call, to prove that a question did not
// appear where it should not.
const char* const ASK_REMOTE = "Addressee? (/ID#, ALL, SYSOP, ?=Userlist, $=Int'l, blank quits) => ";
const char* const ECHO_ASK = "Echo to Other Systems on this network? (Y=Yes, N=Store/Forward) => ";

// One message: the answers typed for it, then what its record must hold. Rows are stored in table
// order, so row i is compared with record i.
struct remote_case {
  const char* subject;
  const char* addressee;
  const char* privately;  // the privacy answer
  const char* echo;       // the echo answer; nullptr: not asked
  std::uint32_t system;   // 0: this one
  std::int32_t to;
  int is_private, echoed;
};

}  // namespace

TEST_F(EntryDemo, RemoteAddresseesTakeTheirSystemAndAskForEchoWhenPublic) {
  // plain_caller clears both flags, so they are set after it. PRIVMSG brings up the privacy
  // question, which enter_to_2 does not answer; the header is therefore typed step by step below.
  ASSERT_NO_FATAL_FAILURE(add_users([](user_rec& r) {
    plain_caller(r);
    r.RMAIL = 1;
    r.PRIVMSG = 1;
  }));
  // In the first row $77/5 gives system 77 and user 5, and "n" then "y" make it public and echoed.
  // The third is private and the fourth local, so neither gets the echo question and both store
  // ECHO as 0.
  const remote_case table[] = {
      {"echoed", "$77/5", "n", "y", 77, 5, 0, 1},
      {"stored and forwarded", "$77/6", "n", "n", 77, 6, 0, 0},
      {"private goes unechoed", "$4242/7", "y", nullptr, 4242, 7, 1, 0},
      {"local goes unechoed", "/2", "n", nullptr, 0, 2, 0, 0},
  };
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  ASSERT_TRUE(g.step("Message Menu(", "e\r"));
  ASSERT_TRUE(g.step("Which Conference (? for list) => ", "a\r"));
  // A system that is no number, a missing ID, a missing system and a missing slash. Each is
  // refused and the addressee asked for again, so all four fit into one entry.
  for (const char* bad : {"$x/1", "$77/", "$/5", "$77"}) {
    ASSERT_TRUE(g.step(ASK_REMOTE, std::string(bad) + "\r"));
    ASSERT_TRUE(g.see("Invalid RMAIL address!")) << bad;
  }
  ASSERT_TRUE(g.step(ASK_REMOTE, "\r"));  // blank quits
  for (const remote_case& k : table) {
    SCOPED_TRACE(k.subject);
    ASSERT_TRUE(g.step("Message Menu(", "e\r"));
    ASSERT_TRUE(g.step("Which Conference (? for list) => ", "a\r"));
    ASSERT_TRUE(g.step(ASK_REMOTE, std::string(k.addressee) + "\r"));
    // Only the local addressee is confirmed by name.
    if (k.addressee[0] == '/') {
      ASSERT_TRUE(g.step("To \"BOB JONES\" (ENTER=Y) (Y/N) => ", "\r"));
    }
    ASSERT_TRUE(g.step("Is this a Private Message (ENTER=N) (Y=yes, N=no(public))? (Y/N) => ",
                       std::string(k.privately) + "\r"));
    if (k.echo) {
      ASSERT_TRUE(g.step(ECHO_ASK, std::string(k.echo) + "\r"));
    }
    ASSERT_TRUE(g.step("Subject => ", std::string(k.subject) + "\r"));
    ASSERT_TRUE(g.step(") or blank for None => ", "\r"));
    ASSERT_TRUE(g.step("Do you want a receipt for this message (ENTER=N) (Y/N) => ", "\r"));
    ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
    ASSERT_TRUE(g.step("001: ", "Greetings from afar\r"));
    ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
    ASSERT_TRUE(g.step("Select (", "s\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.see("For CC to a remote system, enter $serialnum/idnum or ? for help"));
    ASSERT_TRUE(g.step("CC to (", "\r"));
  }
  ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));

  // The question came only for the two public remote messages.
  const std::string out = c->caller.output();
  // Counted over the whole call, so a question put to the private or the local message would make
  // it three.
  std::size_t asked = 0;
  for (std::size_t at = out.find(ECHO_ASK); at != std::string::npos; at = out.find(ECHO_ASK, at + 1)) ++asked;
  EXPECT_EQ(asked, 2u);

  std::vector<msg_rec> v = records();
  // Stops here on a wrong count, as the loop uses the record's index on the table too.
  ASSERT_EQ(v.size(), std::size(table)) << "a malformed address stored nothing";
  for (std::size_t i = 0; i < v.size(); ++i) {
    const remote_case& k = table[i];
    SCOPED_TRACE(k.subject);
    EXPECT_EQ(field_text(v[i].SUBJECT), upper_text(k.subject));
    EXPECT_EQ(+v[i].TO_PSERNUM, k.system ? k.system : serial);
    EXPECT_EQ(+v[i].FROM_PSERNUM, serial);
    EXPECT_EQ(+v[i].TO, k.to);
    EXPECT_EQ(+v[i].FROM, 1);
    EXPECT_EQ(+v[i].PRIVATE, k.is_private);
    EXPECT_EQ(+v[i].ECHO, k.echoed);
    EXPECT_EQ(+v[i].MSGBASE, 0);
    // SENT depends on the system and not on the echo answer: both messages to 77 hold 0.
    EXPECT_EQ(+v[i].SENT, k.system ? 0 : 1) << "mail for another system waits to be sent";
    EXPECT_EQ(text_of(v[i]), "Greetings from afar\r\n");
  }
}

TEST_F(EntryDemo, ARemoteAddresseeIsRefusedToACallerWithoutRemoteMail) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  ASSERT_TRUE(g.step("Message Menu(", "e\r"));
  ASSERT_TRUE(g.step("Which Conference (? for list) => ", "a\r"));
  const std::string ask = "Addressee? (/ID#, ALL, SYSOP, ?=Userlist, blank quits) => ";
  // The first test has this same address accepted, so the refusal comes from the missing right and
  // not from the form.
  ASSERT_TRUE(g.step(ask, "$77/5\r"));
  ASSERT_TRUE(g.see("Sorry, you are unauthorized to send remote mail!"));
  ASSERT_TRUE(g.step(ask, "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
  const std::string out = c->caller.output();
  EXPECT_EQ(out.find("$=Int'l"), std::string::npos);
  EXPECT_EQ(out.find("Echo to Other Systems"), std::string::npos);
  // records() also returns an empty list when MSG.DAT cannot be opened, so this holds whether or
  // not the file exists.
  EXPECT_TRUE(records().empty());
}
