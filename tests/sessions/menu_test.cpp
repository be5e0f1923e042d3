// The main menu end to end over the demo's pipe node with the real
// vsession: the logon screens in their order, the options a level allows,
// the statistics, who is on, the user search, the base choice from a
// display file, and the logoff with its quote.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "common/msgbase_rec.h"
#include "common/vln_scramble.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// Runs the supervisor and a real session against a demo installation and plays a caller typing at
// the menu. Each test first writes its user records and text files, then calls start(), then
// call(), and logs on as user 1. The dialogue is a script: a prompt is awaited before its answer
// is typed, so the steps must stay in the order the session prints them. ended_normally() closes a
// call by watching the process list, the node's shared image and the usage records, all reached
// through the one DemoSystem.
struct PipeMenu : ::testing::Test {
  DemoSystem d;
  fs::path display, bulletins;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    display = d.work / "text" / "display";
    bulletins = d.work / "text" / "bulletins";
  }
  // A fatal assertion in here only returns from this helper, so the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE again to stop as well.
  void start() { ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d)); }
  std::unique_ptr<PipeCall> call() { return call_pipe_node(d); }
  void ended_normally() {
    // Three stages in order: the session process is gone, the node is idle again, and the last
    // usage record has a node number above 0. The state is polled because it can turn idle some
    // time after the process has ended.
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
    node_config* c = d.image(NODE1);
    ASSERT_TRUE(c);
    EXPECT_TRUE(wait_until([&] { return c->SESSION_STATE == SESSION_IDLE; }, 10000)) << +c->SESSION_STATE;
    auto u = d.usage();
    ASSERT_FALSE(u.empty());
    EXPECT_GT(u.back().NODE, 0) << "the usage record was closed";
  }
  // Binary mode keeps each \r\n as written. The temporary stream closes at the end of the
  // statement, so the text is on disk before the next line runs. An existing file is replaced, but
  // a missing directory is not created.
  static void file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

// The settings the scripts below rely on: without hot keys each menu key needs a \r, without
// expert mode the menu is drawn, and level 10 selects SEC10.bbs. Five lines to a page is what
// brings up the More prompt in the user search.
void plain_caller(user_rec& r) {
  r.LEVEL = 10;
  r.COLOR = 0;
  r.HOTKEYS = 0;
  r.EXPERT = 0;
  r.LINES_PAGE = 5;
}

}  // namespace

TEST_F(PipeMenu, ALevelTenCallerSeesTheScreensUsesTheMenuAndLogsOff) {
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  // The order of the adds matters: each result is the record's number, and ANN's 1 comes back in
  // the logon "/1", in ID1.bbs, in 1.usr and in w.read(1).
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", plain_caller), 1u);
  ASSERT_EQ(w.add("BOB", "", "SMYTHE", "pw", [](user_rec& r) {
    set_user_text(r.I, " PM OS/2");
    set_user_text(r.STREET1, "Widgets Inc");
    set_user_text(r.CITY, "Springfield");
  }), 2u);
  ASSERT_EQ(w.add("CAROL", "", "JONES", "pw", [](user_rec& r) {
    set_user_text(r.I, " COMM");
    set_user_text(r.STREET1, "Acme Corp");
  }), 3u);
  file(d.bbs / "ID1.bbs", "Just for you\r\n");
  file(d.bbs / "SEC10.bbs", "Level ten news\r\n");
  for (int k = 1; k <= 3; ++k) file(display / ("HELLO" + std::to_string(k) + ".bbs"), "Hello screen " + std::to_string(k) + "\r\n");
  file(bulletins / "bulletin.bbs", "The bulletins\r\n");
  file(display / "QUOTES.BBS", "%2\r\n%1 Early to bed\r\nand early to rise.\r\n%2 Second quote\r\n");
  file(display / "GOODBYE.bbs", "Come back soon\r\n");
  // This call's number picks the quote.
  const std::uint32_t calls = w.read(1).TTL_CALLS + 1;
  // An odd call number gives the first quote and an even one the second: with TTL_CALLS at 0
  // before the call, calls is 1 and 1 % 2 picks "Early to bed".
  const char* quote = calls % 2 ? " Early to bed" : " Second quote";
  const char* other = calls % 2 ? "Second quote" : "Early to bed";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  // The logon screens, in their order, each personal one with its pause.
  ASSERT_TRUE(g.see("Just for you"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("Level ten news"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("Hello screen 1"));
  ASSERT_TRUE(g.see("Hello screen 2"));
  ASSERT_TRUE(g.see("Hello screen 3"));
  ASSERT_TRUE(g.see("Since your last call on "));
  ASSERT_TRUE(g.see("  Bulletin(s) last updated "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // The built-in menu in two columns; the prompt holds the keys of level
  // 10 and up to it (not Z, 1 and 2 of level 9999).
  ASSERT_TRUE(g.see("- MAIN MENU"));  // the title
  // "Message menu" is 12 characters long, so 28 spaces put "File menu" 40 characters after the
  // start of the left entry.
  ASSERT_TRUE(g.see(std::string("Message menu") + std::string(40 - 12, ' ') + "File menu"));
  ASSERT_TRUE(g.see("** Minutes: Used="));
  ASSERT_TRUE(g.step("Main Menu (M,F,J,B,Q,C,P,W,T,I,U,S,Y,D,N,G,E,H) => ", "z\r"));
  ASSERT_TRUE(g.see("Sorry, that option is not available to level 10 users!"));
  // The statistics.
  ASSERT_TRUE(g.step("Main Menu (", "y\r"));
  ASSERT_TRUE(g.see("Parent (System) Serial#: 1000000001"));
  ASSERT_TRUE(g.see("Vorlan Version: 6.00D2"));
  ASSERT_TRUE(g.see(" Version: "));
  ASSERT_TRUE(g.see("BBS Name: \"Tarn Demo BBS\""));
  ASSERT_TRUE(g.see("Sysop: Demo Sysop"));
  ASSERT_TRUE(g.see("Sysop Paging Hours: 00:00 to 23:59"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // Who is on.
  ASSERT_TRUE(g.step("Main Menu (", "w\r"));
  ASSERT_TRUE(g.see("/1 - ANN  SMITH"));
  ASSERT_TRUE(g.see("1 User on system at this time"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // The user search: interests, company, then last names with a More
  // prompt.
  ASSERT_TRUE(g.step("Main Menu (", "u\r"));
  // The first character chooses the field: ? searches the interests, a backslash (doubled in the
  // source) the company, and plain text the start of the last name. Lower case input finds the
  // mixed case texts stored above.
  ASSERT_TRUE(g.step("(blank quits) ==> ", "?pm os/2\r"));
  ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see("\"/2\" = SMYTHE, BOB "));
  ASSERT_TRUE(g.see(" PM OS/2"));
  ASSERT_TRUE(g.step("(blank quits) ==> ", "\\acme\r"));
  ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see("\"/3\" = JONES, CAROL "));
  ASSERT_TRUE(g.see("Acme Corp"));
  // Both SMITH and SMYTHE begin with SM, so this one search yields two entries and overruns the
  // five-line page.
  ASSERT_TRUE(g.step("(blank quits) ==> ", "sm\r"));
  ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see("\"/1\" = SMITH, ANN "));
  ASSERT_TRUE(g.see("\"/2\" = SMYTHE, BOB "));  // the fifth line
  ASSERT_TRUE(g.step("- - - More - - - (C)ontinue, [S]top, [N]onstop => ", "n\r"));
  ASSERT_TRUE(g.see("From Springfield, "));
  ASSERT_TRUE(g.see("End of List."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  std::string out = c->caller.output();
  // JONES was rightly shown by the company search, so the check starts at the first entry of the
  // last-name search.
  std::size_t names = out.find("\"/1\" = SMITH, ANN ");
  EXPECT_EQ(out.find("JONES", names), std::string::npos) << "JONES is not an SM name";
  // Goodbye: the quote of the first call, the last screen, a normal end.
  ASSERT_TRUE(log_off(g));
  ASSERT_TRUE(g.see("Before you go, remember this:"));
  ASSERT_TRUE(g.see(quote));
  // Only the first quote has a second line, which must be shown along with it.
  if (calls % 2) {
    ASSERT_TRUE(g.see("and early to rise."));
  }
  ASSERT_TRUE(g.see("Come back soon"));
  EXPECT_EQ(c->caller.output().find(other), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ended_normally());
  // Polled, since the record may be written after the session has gone. Equality with calls also
  // shows that the call was counted exactly once.
  EXPECT_TRUE(wait_until([&] { return w.read(1).TTL_CALLS == calls; }, 10000)) << "the caller was written back";
  user_rec ann = w.read(1);
  EXPECT_EQ(std::string(field_text(ann.LASTCALL)).size(), 10u);
  EXPECT_FALSE(fs::exists(d.bbs / "ID1.bbs")) << "the one-time screen is gone";
  EXPECT_TRUE(wait_until([&] { return !fs::exists(d.bbs / "1.usr"); }, 10000)) << "the marker stayed";
}

TEST_F(PipeMenu, TheGroupFileListsTheBasesAndADisplayFileChoosesOne) {
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  // plain_caller comes first because it sets LINES_PAGE to 5, which the next line replaces. Group
  // 3 is what ties ANN to MSG3.GRP.
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
    plain_caller(r);
    r.LINES_PAGE = 23;
    r.MSGGROUP = 3;
  }), 1u);
  {
    // The inner block ends the file object's life before the supervisor starts and works with the
    // same file.
    RecordFile<msgbase_rec> f;
    ASSERT_EQ(f.open((d.bbs / "msgbase.vln").string(), "MSGBASE"), 0);
    // Staying below ten bases keeps the later searches exact: "Base number 1" would also match
    // "Base number 10".
    for (std::uint32_t n = 1; n <= 8; ++n) {
      msgbase_rec r{};
      r.LIST_LEVEL = 10;
      set_field_text(r.BASE_NAME, "Base number " + std::to_string(n));
      set_field_text(r.TEXT_DIR, "C:\\data\\msgs");
      // The C:\bbs paths land in d.bbs. MSG7.DAT is not made here, so its appearance later shows
      // that the session opened base 7, while base 8 points at the bad file made below.
      set_field_text(r.MSG_DAT, n == 8 ? "C:\\bbs\\BROKEN.DAT" : "C:\\bbs\\MSG" + std::to_string(n) + ".DAT");
      set_field_text(r.CONF_NAMES[0], "Talk");
      ASSERT_EQ(write_vln_base(f, n, r), 0);
    }
  }
  file(d.bbs / "MSG3.GRP", "7\r\n");
  file(d.bbs / "BROKEN.DAT", std::string(235, '\0'));
  // Going by the checks below, @E82; brings up the base choice, @V53 becomes the conference name
  // "Talk" and @V87 the text directory. The second line therefore shows whether the choice took
  // effect.
  file(bulletins / "QUESTION.bbs", "Choose a base@E82;\r\nNow in @V53 of @V87 here\r\n");
  ASSERT_NO_FATAL_FAILURE(start());
  // Both rounds use the same running supervisor, so the second call comes in on a node that has
  // already served one.
  for (int round = 0; round < 2; ++round) {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Main Menu (", "q\r"));
    ASSERT_TRUE(g.see("000: MAIN"));
    ASSERT_TRUE(g.see("007: Base number 7"));
    ASSERT_TRUE(g.see(" Choice (0-7) => "));
    std::string list = c->caller.output();
    std::size_t from = list.find("000: MAIN");
    EXPECT_EQ(list.find("Base number 1", from), std::string::npos) << "only the group's bases are offered";
    EXPECT_EQ(list.find("Base number 8", from), std::string::npos);
    if (round == 0) {
      // The prompt was already consumed by see(), so the answer is typed directly instead of
      // waiting for the prompt again.
      ASSERT_EQ(c->caller.type("7\r"), platform::NO_ERROR);
      ASSERT_TRUE(wait_until([&] { return fs::exists(d.bbs / "MSG7.DAT"); }, 10000)) << c->caller.output();
      // The display values now show the chosen base's conferences and texts.
      ASSERT_TRUE(g.see("Now in Talk")) << c->caller.output();
      ASSERT_TRUE(g.see("C:\\data\\msgs")) << c->caller.output();
      ASSERT_TRUE(log_off(g));
      ASSERT_NO_FATAL_FAILURE(ended_normally());
      EXPECT_TRUE(wait_until([&] { return w.read(1).MSGBASE == 7; }, 10000)) << "the last base is kept for the next logon";
    } else {
      // A base the group does not list, chosen by number; its msg.dat is
      // no whole number of records.
      ASSERT_EQ(c->caller.type("8\r"), platform::NO_ERROR);
      ASSERT_TRUE(g.see("<< Fatal Error: MsgBase 8 is the wrong size! >>"));
      EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
      // The size must be unchanged: the session refuses the file and neither repairs nor extends
      // it.
      EXPECT_EQ(fs::file_size(d.bbs / "BROKEN.DAT"), 235u);
    }
  }
}

TEST_F(PipeMenu, TheMenuFileStandsInForTheBuiltInMenuAndExpertModeHidesBoth) {
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
    plain_caller(r);
    r.HOTKEYS = 1;
  }), 1u);
  file(d.work / "text" / "menus" / "MAINMENU.bbs", "The sysop's own menu\r\n");
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.see("The sysop's own menu"));
  // A key of no option is rubbed out with a bell; a hot key needs no ENTER.
  ASSERT_TRUE(g.step("Main Menu (", "x"));
  ASSERT_TRUE(g.see("\b \b\a"));
  // Typed without waiting for a prompt, because rubbing out the wrong key leaves the old prompt
  // standing.
  ASSERT_EQ(c->caller.type("e"), platform::NO_ERROR);
  ASSERT_TRUE(g.see("Expert mode is now ON"));
  ASSERT_TRUE(g.step("Main Menu (", "e"));
  ASSERT_TRUE(g.see("Expert mode is now OFF"));
  ASSERT_TRUE(g.see("The sysop's own menu"));
  // Waiting for the prompt makes sure the menu is fully drawn before the output is copied for the
  // checks below.
  ASSERT_TRUE(g.see("Main Menu ("));
  std::string out = c->caller.output();
  std::size_t on = out.find("Expert mode is now ON"), off = out.find("Expert mode is now OFF");
  // Only the stretch between the two messages is searched, as the menu does belong before the
  // first and after the second.
  EXPECT_EQ(out.substr(on, off - on).find("The sysop's own menu"), std::string::npos) << "expert mode shows no menu";
  EXPECT_EQ(out.find("- MAIN MENU"), std::string::npos) << "the built-in menu's title";
  ASSERT_EQ(c->caller.type("g"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("Disconnect? (Y/N) ==> ", "y"));
  ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n"));
  ASSERT_NO_FATAL_FAILURE(ended_normally());
}
