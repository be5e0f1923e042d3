// The personal settings on the demo's pipe node, reached from the main
// menu after a real logon: items the sysop protects, a change written to
// user.dat on leaving, the password asked twice and in force at the next
// logon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/caller_lock.h"
#include "platform/clock.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// Calls from a user ANN whose main menu is the personal settings. SetUp() prepares the program
// link, the environment and user.dat before tarn runs; a test then goes through start(), call(),
// log_on() and its dialogue. A second call in the same test needs re_armed() first. The helpers
// assert, and a fatal failure only returns from the helper, so tests wrap them in
// ASSERT_NO_FATAL_FAILURE.
struct SettingsCalls : ::testing::Test {
  DemoSystem d;
  std::uint32_t ann = NO_USER;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    // The old entry has to go first, as create_symlink fails on a name that exists.
    fs::remove(d.bbs / "vsession");
    fs::create_symlink(bin("session_testbed"), d.bbs / "vsession");
    ::unsetenv("TESTBED_USER_ID");  // the real logon
    ::setenv("TESTBED_MENU", "settings", 1);
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    // The sysop takes record 0, so ANN gets record 1, the number under which the tests read her
    // back.
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ann = w.add("ANN", "", "SMITH", "secret", [](user_rec& r) {
      set_user_text(r.CITY, "Oldtown");
      r.DATEFORMAT = 'U';
    });
    ASSERT_EQ(ann, 1u);
  }
  // The variable lives in the test process: left set, it would give later tests in this process
  // menu_once in place of leave.
  void TearDown() override { ::unsetenv("TESTBED_MENU"); }
  void start() { ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d)); }
  std::unique_ptr<PipeCall> call() { return call_pipe_node(d); }
  // Waits for the old session to go, the caller segment to be free and the pipe to be there again,
  // in that order, so that the next call doesn't meet remains of the last one.
  void re_armed() {
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 15000));
  }
  static void log_on(Dialogue& g, const std::string& password) {
    ASSERT_NO_FATAL_FAILURE(log_on_by_name(g, "ann", "smith", password, "This is your"));
  }
  // Q, the save, and the end of the call.
  static void leave(Dialogue& g) {
    // Only for a call that changed something, since it insists on the save message. It stops at
    // the ENTER prompt of menu_once with the session still up; the test sends one more "\r" to end
    // the call.
    ASSERT_TRUE(g.step("Q=quit ==> ", "q\r"));
    ASSERT_TRUE(g.see("Saving Changes ..."));
    ASSERT_TRUE(g.see("Press ENTER"));
  }
};

}  // namespace

TEST_F(SettingsCalls, ProtectedItemsShowUnnumberedAndAreRefusedAndAChangeIsSaved) {
  // Three forms of line: a number with text after it, a number after a tab, and 50, which is
  // beyond the items offered. Items 10 and 3 are the ones expected to be protected.
  std::ofstream(d.bbs / "NOCHANGE.LST") << "10 password\r\n\t3\r\n50\r\n";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "secret"));
  ASSERT_TRUE(g.see("Enter # to change (1-22)"));
  std::string page = c->caller.output();
  // The blank before the 3 matters: a bare "3)" would also match "13)".
  EXPECT_EQ(page.find(" 3)"), std::string::npos) << page;
  EXPECT_EQ(page.find("10)"), std::string::npos) << page;
  EXPECT_NE(page.find("   Your \"page\" switch is:"), std::string::npos) << page;
  EXPECT_NE(page.find("   Password (not shown for security purposes): "), std::string::npos) << page;
  EXPECT_NE(page.find(" 4)"), std::string::npos) << page;
  EXPECT_NE(page.find("Oldtown"), std::string::npos) << page;
  EXPECT_NE(page.find("********"), std::string::npos) << page;
  for (const char* item : {"3\r", "10\r"}) {
    ASSERT_EQ(c->caller.type(item), platform::NO_ERROR);
    ASSERT_TRUE(g.see("Sorry, SYSOP has made this a PROTECTED (unchangeable) field!"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.see("Q=quit ==> "));
  }
  ASSERT_EQ(c->caller.type("6\r"), platform::NO_ERROR);
  // Outer blanks are dropped and the inner run shrinks to one, giving "Spring field".
  ASSERT_TRUE(g.step("New City ==> ", "  Spring   field \r"));
  ASSERT_TRUE(g.see("City: Spring field"));
  ASSERT_NO_FATAL_FAILURE(leave(g));
  {
    // Read while the caller still sits at the ENTER prompt, so the record must have been written
    // on leaving the settings, not at the end of the call.
    UserWriter w(d);
    EXPECT_STREQ(w.read(ann).CITY, "Spring field");
  }
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 10000));
}

TEST_F(SettingsCalls, APasswordEnteredTwiceAndABirthDateCheckedWhole) {
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "secret"));
    ASSERT_TRUE(g.step("Q=quit ==> ", "10\r"));
    // A mismatch goes back to the first prompt, so both entries are typed again.
    ASSERT_TRUE(g.step("New Password (dots will echo) ==> ", "abc\r"));
    ASSERT_TRUE(g.step("Re-enter for verification ======> ", "abd\r"));
    ASSERT_TRUE(g.see("Verification Mismatch - start over"));
    ASSERT_TRUE(g.step("New Password (dots will echo) ==> ", "Hush Now\r"));
    // "Hush Now" and "hushnow" count as the same password: case and blanks make no difference,
    // which the check against "HUSHNOW" and the logon with "HushNow" below confirm.
    ASSERT_TRUE(g.step("Re-enter for verification ======> ", "hushnow\r"));
    ASSERT_TRUE(g.step("Q=quit ==> ", "11\r"));
    // The day is checked against its month, so February 31 is refused, and each refusal asks for
    // the whole date again. The short form 1/2/1960 is taken and padded to 01/02/1960.
    ASSERT_TRUE(g.step("Enter new Date of Birth (mm/dd/yyyy) ==> ", "02/31/1960\r"));
    ASSERT_TRUE(g.see("Invalid dd (Day) - reenter!"));
    ASSERT_TRUE(g.step("Enter new Date of Birth (mm/dd/yyyy) ==> ", "13/01/1960\r"));
    ASSERT_TRUE(g.see("Invalid mm (Month) - reenter!"));
    ASSERT_TRUE(g.step("Enter new Date of Birth (mm/dd/yyyy) ==> ", "1/2/1960\r"));
    ASSERT_TRUE(g.see("Your age is"));
    ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.see("BirthDate: 01/02/1960"));
    ASSERT_NO_FATAL_FAILURE(leave(g));
    std::string out = c->caller.output();
    EXPECT_EQ(out.find("hush"), std::string::npos) << "the password is echoed as dots";
    EXPECT_EQ(out.find("Hush"), std::string::npos);
    ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 10000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  {
    UserWriter w(d);
    user_rec r = w.read(ann);
    // The stored field is a hash, so it can't be compared as text; verify_pw checks the password
    // against it.
    EXPECT_TRUE(pw_is_hashed(r.PASSWORD));
    EXPECT_EQ(verify_pw(r.PASSWORD, "HUSHNOW", 0), pw_check::MATCH);
    EXPECT_STREQ(r.DOB, "01/02/1960");
  }
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "HushNow"));
  ASSERT_TRUE(g.see("Enter # to change (1-22)"));
}

// Answers out of range are refused and asked again; a refusal that asks
// nothing changes nothing, and leaving with nothing changed writes nothing.
TEST_F(SettingsCalls, OutOfRangeAnswersAreAskedAgainAndNothingChangedWritesNothing) {
  {
    UserWriter w(d);
    user_rec r = w.read(ann);
    // DISPLAY_MORE at 0 gets item 18 refused in the first call. LAST_EC here and the node's
    // YMODEMG below, both 0, prepare the refusal of protocol g in the second.
    r.DISPLAY_MORE = 0;
    r.LAST_EC = 0;
    w.write(ann, r);
  }
  d.edit_node(1, [](node_config& c) { c.YMODEMG = 0; });
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "secret"));
  ASSERT_TRUE(g.step("Q=quit ==> ", "18\r"));
  ASSERT_TRUE(g.see("The \"More\" prompt must be set to \"Yes\" first."));
  ASSERT_TRUE(g.step("Q=quit ==> ", "77\r"));
  ASSERT_TRUE(g.see("Invalid Selection!"));
  ASSERT_TRUE(g.step("Q=quit ==> ", "x\r"));
  ASSERT_TRUE(g.see("Invalid Selection!"));
  ASSERT_TRUE(g.step("Q=quit ==> ", "q\r"));
  ASSERT_TRUE(g.see("Press ENTER"));
  EXPECT_EQ(c->caller.output().find("Saving Changes"), std::string::npos);
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_NO_FATAL_FAILURE(re_armed());

  // menu_once runs the settings once per session, so going back into them takes a new call.
  auto c2 = call();
  ASSERT_TRUE(c2);
  Dialogue g2(c2->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g2, "secret"));
  ASSERT_TRUE(g2.step("Q=quit ==> ", "21\r"));
  // 9 is just below the range, 12a starts with a number but isn't one, and 255 is the upper bound
  // itself.
  ASSERT_TRUE(g2.step("Display How many lines/screen? ==> ", "9\r"));
  ASSERT_TRUE(g2.see("Valid Range is 10 to 255 inclusive."));
  ASSERT_TRUE(g2.step("Display How many lines/screen? ==> ", "12a\r"));
  ASSERT_TRUE(g2.step("Display How many lines/screen? ==> ", "255\r"));
  ASSERT_TRUE(g2.see("Lines per screen: 255"));
  // Item 23 is taken from the first page, though it is listed on the page that n brings up later.
  // A second n there is refused.
  ASSERT_TRUE(g2.step("Q=quit ==> ", "23\r"));
  ASSERT_TRUE(g2.step("#nulls to send after CR (0-255) => ", "256\r"));
  ASSERT_TRUE(g2.step("#nulls to send after CR (0-255) => ", " 5\r"));
  ASSERT_TRUE(g2.step("Q=quit ==> ", "15\r"));
  ASSERT_TRUE(g2.step("Enter new default ==> ", "g\r"));
  ASSERT_TRUE(g2.see("Sorry, you need an error-correcting modem for that protocol!"));
  // b is refused as g was and the question comes again; the lower-case z is stored as 'Z'.
  ASSERT_TRUE(g2.step("Enter new default ==> ", "b\r"));
  ASSERT_TRUE(g2.step("Enter new default ==> ", "z\r"));
  ASSERT_TRUE(g2.see("Default File Xfer Protocol: Zmodem"));
  ASSERT_TRUE(g2.step("Q=quit ==> ", "n\r"));
  ASSERT_TRUE(g2.see("Nulls to send after CR: 5"));
  ASSERT_TRUE(g2.step("Q=quit ==> ", "n\r"));
  ASSERT_TRUE(g2.see("Invalid Selection!"));
  ASSERT_NO_FATAL_FAILURE(leave(g2));
  UserWriter w(d);
  user_rec r = w.read(ann);
  EXPECT_EQ(+r.LINES_PAGE, 255);
  EXPECT_EQ(+r.SENDNULLS, 5);
  EXPECT_EQ(+r.XFERTYPE, 'Z');
  ASSERT_EQ(c2->caller.type("\r"), platform::NO_ERROR);
}

// A change goes into the caller's record in the node's segment under the
// lock that tarnexec and the sysop's editors take for theirs: while they
// hold it, the change waits.
TEST_F(SettingsCalls, AChangeWaitsForTheCallerLock) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "secret"));
  ASSERT_TRUE(g.see("Q=quit ==> "));
  // Taken only once the session waits at its prompt, so that the logon is over before the lock can
  // hold anything up.
  platform::NamedLock held;
  ASSERT_EQ(lock_caller_segment(1, held), platform::NO_ERROR);
  ASSERT_EQ(c->caller.type("6\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("New City ==> ", "Newtown\r"));
  // Gives a change that ignored the lock time to show; without the pause the check below could
  // pass merely by looking too early.
  platform::sleep_ms(1500);
  EXPECT_EQ(c->caller.output().find("City: Newtown"), std::string::npos) << "changed under the lock";
  // Released by hand, as the session can't show the new city while this test holds the lock.
  held.release();
  ASSERT_TRUE(g.see("City: Newtown", 5000));
  ASSERT_NO_FATAL_FAILURE(leave(g));
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 10000));
}
