// A receipt end to end over two pipe callers: user 2 reads the private
// message user 1 wrote him asking for a receipt; user 1's next read shows
// the receipt from the system, and the read after it finds none.
#include <gtest/gtest.h>

#include <memory>

#include "common/node_config_io.h"
#include "tests/reader/base_fixture.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using namespace reader_test;

namespace {

// Makes a new caller for each of up to ten attempts, with a short sleep between them. The wait
// also ends when the caller process dies, so the connection is tested again before the caller is
// handed out. After the last attempt it records a failure and returns null, which the test must
// check before using the caller.
std::unique_ptr<PipeCall> call_on(DemoSystem& d, const std::string& pipe) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto c = std::make_unique<PipeCall>(d.pipe_path(pipe));
    auto connected = [&] { return c->caller.output().find("Connected at") != std::string::npos; };
    if (wait_until([&] { return connected() || !c->caller.alive(); }, 20000) && connected()) return c;
    platform::sleep_ms(300);
  }
  ADD_FAILURE() << "no call got through on " << pipe;
  return nullptr;
}

// From the main menu into the reader's V selection.
void read_my_mail(Dialogue& g) {
  // A failed ASSERT leaves only this helper, so the test wraps its calls in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(g.step("Main Menu (", "m\r"));
  ASSERT_TRUE(g.step("Message Menu(", "r\r"));
  ASSERT_TRUE(g.step("Enter Choice (B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
  ASSERT_TRUE(g.see("Scanning"));
}

}  // namespace

TEST(Receipts, TheSenderReadsTheReceiptOnceAndItsCallerTextStaysText) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  // The order of the adds fixes the user numbers: the message's FROM and TO and the /1 and /2
  // logons below rely on ANN being 1 and BOB 2.
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", reader_caller), 1u);
  ASSERT_EQ(w.add("BOB", "", "JONES", "pw", reader_caller), 2u);
  check_mail_at_logon(d);
  {
    // A second pipe node, node 3, like node 1.
    node_config n;
    // Copied after check_mail_at_logon has changed node 1, so that Bob, who calls on node 3, gets
    // the same list of unread mail at logon.
    ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), n).ok());
    n.NODE = 3;
    set_config_text(n.DEVICENAME, "\\PIPE\\TARN3");
    ASSERT_EQ(save_node_config((d.bbs / "TARNINIT.3").string(), n), platform::NO_ERROR);
  }
  msg_rec m = fixture_msg(5, "Lunch @U1 plans", 1, 2);
  m.PRIVATE = 1;
  m.RECEIPT = 1;
  // The first record of the base; the receipt is expected to follow it as record 1.
  const std::uint32_t lunch = store(d, m, "Noon at the docks?\r\n");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN3")); }, 20000));
  auto ann = call_on(d, "\\PIPE\\TARN1");
  auto bob = call_on(d, "\\PIPE\\TARN3");
  ASSERT_TRUE(ann && bob);
  Dialogue ga(ann->caller), gb(bob->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(ga, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(log_on(gb, "/2", "pw"));
  // Only Bob has unread mail at this point, so only his logon stops at the list; Ann goes straight
  // to the main menu and waits there.
  ASSERT_NO_FATAL_FAILURE(past_mail_list(gb));

  ASSERT_NO_FATAL_FAILURE(read_my_mail(gb));
  ASSERT_TRUE(gb.see("SUBJ: Lunch @U1 plans"));
  ASSERT_TRUE(gb.see("FROM: /1 (ANN SMITH)"));
  ASSERT_TRUE(gb.see("  TO: /2 (BOB JONES)"));
  ASSERT_TRUE(gb.see("<PRIVATE>   REF # " + shown_ref(m)));
  ASSERT_TRUE(gb.see("Noon at the docks?"));
  ASSERT_TRUE(gb.step("[Q]uit => ", "q\r"));
  ASSERT_TRUE(gb.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
  ASSERT_TRUE(gb.see("Message Menu("));
  // Read back after Bob has returned to the menu. This copy also supplies the RCVDATE and RCVTIME
  // that the receipt's text must quote.
  msg_rec read = record(d, lunch);
  // The unary plus makes a plain integer of the field, so a byte-sized one prints as a number in a
  // failure message.
  EXPECT_EQ(+read.RECEIVED, 1);
  ASSERT_EQ(records(d), 2u);
  const msg_rec receipt = record(d, 1);
  EXPECT_EQ(+receipt.FROM, -1);
  EXPECT_EQ(+receipt.TO, 1);
  EXPECT_EQ(+receipt.PRIVATE, 1);
  // The receipt's SUBJECT holds the FILENAME of the message it confirms, not that message's
  // subject.
  EXPECT_EQ(std::string(field_text(receipt.SUBJECT)), std::string(field_text(m.FILENAME)));
  // The path is kept so that the same file can be looked for again once Ann has read the receipt.
  const fs::path text = d.work / "data" / "msgs" / "A" / std::string(field_text(receipt.FILENAME));
  EXPECT_TRUE(fs::exists(text));

  ASSERT_NO_FATAL_FAILURE(read_my_mail(ga));
  ASSERT_TRUE(ga.see("FROM: VORLAN BBS"));
  ASSERT_TRUE(ga.see("Your Message to \"/2\" (BOB JONES)"));
  // The subject the caller typed is shown as it was typed, never run.
  ASSERT_TRUE(ga.see("Regarding \"Lunch @U1 plans\""));
  ASSERT_TRUE(ga.see("REF # " + shown_ref(m) + " was received on " + std::string(field_text(read.RCVDATE)) +
                     " at " + std::string(field_text(read.RCVTIME))));
  ASSERT_TRUE(ga.step("Press ENTER", "\r"));
  // System mail has no prompt; the scan ends and the submenu returns.
  ASSERT_TRUE(ga.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "v\r"));
  // The second V selection comes back to this prompt without showing a message, since the receipt
  // is already gone.
  ASSERT_TRUE(ga.step("(B,D,M,R,S,U,V - Q or blank quits) => ", "q\r"));
  ASSERT_TRUE(ga.see("Message Menu("));
  const std::string out = ann->caller.output();
  // The output holds the whole call, so searching on from just past the first "Regarding" would
  // find a second showing of the receipt.
  EXPECT_EQ(out.find("Regarding", out.find("Regarding") + 1), std::string::npos) << "the receipt came twice";
  // Reading the receipt marks its record deleted but leaves it in msg.dat, while its text file is
  // removed from the disk.
  EXPECT_EQ(+record(d, 1).DELETED, 1);
  EXPECT_FALSE(fs::exists(text));
  ASSERT_TRUE(ga.step(") => ", "q\r"));
  // Bob has been waiting at the message menu since he left the reader, so both callers can now go
  // back to the main menu and log off.
  ASSERT_TRUE(gb.step(") => ", "q\r"));
  ASSERT_TRUE(ga.see("Main Menu ("));
  ASSERT_TRUE(gb.see("Main Menu ("));
  EXPECT_TRUE(log_off(ga));
  EXPECT_TRUE(log_off(gb));
}
