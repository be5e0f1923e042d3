// The sysop's tools end to end over the demo's pipe nodes with the real
// vsession and tarn: a node's activity log newest line first, the snoop
// on another node's caller ended by Ctrl-X, the remote console's screen
// copy and an operator command, the statistics' purge, a file added from disk that
// then lists and downloads, and the record counts of the main menu's
// statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/file_rec.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/rje_archive.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/segment.h"
#include "session/line/snoop.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// LINES_PAGE is far above a caller's 60, and the upload areas are spelled out here because the
// add-file test depends on them.
void sysop(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 200;
  r.LEVEL = 9999;
  // The whole field is cleared first, so A and B are the only areas set. The add-file test counts
  // on this when it names area R and expects a refusal.
  std::memset(r.FILE_U_AREAS, 0, sizeof r.FILE_U_AREAS);
  r.FILE_U_AREAS[0] = 'A';
  r.FILE_U_AREAS[1] = 'B';
  r.XFERTYPE = 'N';
  r.FILELIST_PREF = 'C';
  r.PERIOD_DL = 100;
  r.PERIOD_K_DL = 100000;
}
void caller(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
}

// Binary mode keeps the "\r\n" pairs that the activity test splits on. A file that can't be opened
// reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}
// Terminal output ends its lines with "\r\n"; dropping the "\r" lets it be compared with text
// joined by "\n" alone.
std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}
// A negative count gives a past date: -1 is yesterday by the local clock, so a record given it has
// expired on whatever day the test runs.
std::string date_from_today(int days) {
  platform::DateTime t = platform::now_local();
  return date_after(t.year, t.month, t.day, days);
}

// Each test gets its own demo system with two users. Tests put records, files and node
// configurations in place first, then start the system and call in.
struct SysopTools : ::testing::Test {
  DemoSystem d;
  fs::path general, inbox;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    general = d.work / "files" / "general";
    inbox = d.work / "inbox";
    fs::create_directories(general);
    fs::create_directories(inbox);
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    // add hands back the record number. It is checked because the dialogues log on as "/0" and
    // "/1", and file records name their uploader by the same number.
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master", sysop), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", caller), 1u);
  }
  fs::path activity(int node) const { return d.work / "data" / "logs" / ("activity." + std::to_string(node)); }
  // Node 2 a second pipe node, as node 1 is.
  void second_pipe_node() {
    // Starts from node 1's saved configuration and changes just the node number and the pipe's
    // name. It has to run before the system starts, so that node 2 comes up on the pipe.
    node_config n;
    ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), n).ok());
    n.NODE = 2;
    set_config_text(n.DEVICENAME, "\\PIPE\\TARN2");
    ASSERT_EQ(save_node_config((d.bbs / "TARNINIT.2").string(), n), platform::NO_ERROR);
  }
  // The sysop logged on at node 1, on his way to the sysop menu.
  std::unique_ptr<PipeCall> sysop_at_menu(std::unique_ptr<Dialogue>& g, const std::vector<std::string>& extra = {}) {
    // Returns null when the call can't be made, and g is then left as it was. The dialogue is
    // built on the caller inside the returned PipeCall, so a test holds on to both together.
    auto c = call_pipe_node(d, extra);
    if (!c) return c;
    g = std::make_unique<Dialogue>(c->caller);
    log_on(*g, "/0", "master");
    past_the_sysops_screens(c->caller);
    // EXPECT and not ASSERT: googletest's fatal assertions return without a value, which a
    // function returning a pointer can't do.
    EXPECT_TRUE(g->step("Main Menu (", "z\r"));
    return c;
  }
  // The sysop's own logon screens, each ended by ENTER, up to the main menu.
  static void past_the_sysops_screens(platform::PtySession& s) {
    std::size_t answered = 1;  // log_on answered the first
    ASSERT_TRUE(wait_until(
        [&] {
          const std::string out = s.output();
          // The menu is looked for before prompts are counted, so no ENTER is sent once the menu
          // is up, where it would be taken as a menu choice.
          if (out.find("Main Menu (") != std::string::npos) return true;
          std::size_t seen = 0;
          // Each poll counts the prompts in the whole output afresh, and ENTER goes out just for
          // those not yet answered. With three seen and one answered, the loop below sends two and
          // leaves answered at 3.
          for (std::size_t at = out.find("Press ENTER"); at != std::string::npos; at = out.find("Press ENTER", at + 1))
            ++seen;
          for (; answered < seen; ++answered) (void)s.type("\r");
          return false;
        },
        20000))
        << s.output();
  }
  // Appends a record in area A and writes a three-byte file of the same name beside it. Record
  // numbers follow the order of the calls, starting at 0 in the empty database, and tests rely on
  // that order. A blank expires means no expiry date.
  void catalogue(const std::string& name, const std::string& expires, std::int32_t who = 0) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'A';
    set_field_text(r.NAME, name);
    set_field_text(r.DATE, "12/01/2026");
    set_field_text(r.EXPDATE, expires);
    r.WHO = who;
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    std::ofstream(general / name) << "old";
  }
  // Reads every record, deleted ones too, so an index in the vector is the record number and a
  // purged file can still be examined.
  std::vector<file_rec> records() {
    RecordFile<file_rec> db;
    std::vector<file_rec> v;
    EXPECT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    for (std::uint32_t n = 0; n < db.count(); ++n) {
      file_rec r{};
      EXPECT_EQ(db.read(n, r), 0);
      v.push_back(r);
    }
    return v;
  }
};

TEST_F(SysopTools, ActivityForANodeIsItsLogNewestLineFirst) {
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "a\r"));
  // 0 is outside the range 1-17, so the same question is put again instead of a log being listed.
  ASSERT_TRUE(g->step("Activity for which node (1-17) => ", "0\r"));
  // Counted from before the node is typed: the listing may come before
  // the test looks again.
  ASSERT_TRUE(g->see("Activity for which node (1-17) => "));
  const std::size_t from = c->caller.output().size();
  ASSERT_EQ(c->caller.type("1\r"), platform::NO_ERROR);
  ASSERT_TRUE(g->see("Press ENTER"));
  // Nothing is logged while the listing waits for ENTER.
  const std::string log = slurp(activity(1));
  std::vector<std::string> lines;
  // Splits at each "\r\n" and keeps what follows the last one as a line of its own. A log of
  // "a\r\nb\r\n" gives "a", "b" and "", which reversed and joined is "\nb\na\n".
  for (std::size_t at = 0;;) {
    const std::size_t cr = log.find("\r\n", at);
    lines.push_back(log.substr(at, cr == std::string::npos ? std::string::npos : cr - at));
    if (cr == std::string::npos) break;
    at = cr + 2;
  }
  // An absent log would split into one empty line and match nearly anything; more than five lines
  // make the reversed order a real check.
  ASSERT_GT(lines.size(), 5u);
  std::string tac;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) tac += *it + "\n";
  const std::string shown = without_cr(c->caller.output().substr(from));
  EXPECT_NE(shown.find(tac), std::string::npos) << "shown:\n" << shown << "\nlog:\n" << log;
  EXPECT_EQ(tac.substr(0, 1), "\n") << "the log's final line end gives an empty first line";
  ASSERT_TRUE(g->step("", "\r"));
  ASSERT_TRUE(g->step("Sysop Menu (", "a\r"));
  // 16 is a valid node number, but that node has written no log, so the answer is an error naming
  // the file and not a repeated question.
  ASSERT_TRUE(g->step("Activity for which node (1-17) => ", "16\r"));
  ASSERT_TRUE(g->see("Error - '"));
  ASSERT_TRUE(g->see("activity.16' not found"));
  ASSERT_TRUE(g->step("Sysop Menu (", "a\r"));
  // A leading "?" asks to snoop on the node instead of listing its log. Node 1 is the sysop's own
  // and node 5 has no caller, so both are turned down and the menu returns.
  ASSERT_TRUE(g->step("Activity for which node (1-17) => ", "?1\r"));
  ASSERT_TRUE(g->see("Can't snoop on yourself!"));
  ASSERT_TRUE(g->step("Sysop Menu (", "a\r"));
  ASSERT_TRUE(g->step("Activity for which node (1-17) => ", "?5\r"));
  ASSERT_TRUE(g->see("No one on Node 5"));
  ASSERT_TRUE(g->see("Sysop Menu ("));
}

TEST_F(SysopTools, TheSnoopFollowsAnotherNodesCallerUntilCtrlX) {
  ASSERT_NO_FATAL_FAILURE(second_pipe_node());
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  // Node 2's pipe is opened directly by its path on the next line, so the test first waits for it
  // to exist.
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN2")); }, 20000)) << d.tarn.output();
  PipeCall ann(d.pipe_path("\\PIPE\\TARN2"));
  Dialogue a(ann.caller);
  // Ann must be logged on before the sysop asks for node 2; with nobody there he would get the "No
  // one on Node" answer.
  ASSERT_NO_FATAL_FAILURE(log_on(a, "/1", "pw"));

  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "a\r"));
  ASSERT_TRUE(g->step("Activity for which node (1-17) => ", "?2\r"));
  // What node 2's caller is shown from now on reaches the sysop as well.
  ASSERT_TRUE(g->see("Main Menu ("));
  // From here Ann does the typing and the sysop sends nothing until Ctrl-X, so the statistics in
  // his output can have come only from node 2's screen.
  ASSERT_TRUE(a.step("Main Menu (", "y\r"));
  ASSERT_TRUE(a.see("RJE Records: "));
  ASSERT_TRUE(g->see("User Records: 2"));
  ASSERT_TRUE(g->see("RJE Records: "));
  ASSERT_TRUE(a.step("Press ENTER", "\r"));
  ASSERT_TRUE(a.see("Main Menu ("));
  ASSERT_TRUE(g->see("Main Menu ("));
  // "\x18" is Ctrl-X. It is sent without a "\r", since the key by itself ends the snoop.
  ASSERT_EQ(c->caller.type("\x18"), platform::NO_ERROR);
  ASSERT_TRUE(g->see("* * * STOPPED * * *"));
  ASSERT_TRUE(g->step("Sysop Menu (", "q\r"));
  ASSERT_TRUE(g->see("Main Menu ("));
}

TEST_F(SysopTools, TheRemoteConsoleShowsTarnsScreenAndRunsACommand) {
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "r\r"));
  ASSERT_TRUE(g->see("Node01"));
  // The leading number picks the node the command is for. Node 2 keeps its COM2 device here
  // because this test doesn't set up the second pipe node.
  ASSERT_TRUE(g->step("Command (blank quits) => ", "2 INFO\r"));
  ASSERT_TRUE(g->see("*** INFO FOR Node02 (\"COM2\") ***"));
  ASSERT_TRUE(g->step("Command (blank quits) => ", "\r"));
  ASSERT_TRUE(g->see("Sysop Menu ("));
  const std::string log = slurp(activity(1));
  EXPECT_NE(log.find("In Remote \"Sysop Command\" mode"), std::string::npos) << log;
  EXPECT_EQ(log.find("2 INFO"), std::string::npos) << "the command stays out of the log\n" << log;
}

TEST_F(SysopTools, TheStatisticsCountTheDatabasesAndPurgeAnExpiredFile) {
  // The order fixes the record numbers checked at the end: OLD.TXT is record 0 and expired
  // yesterday, KEEP.TXT is record 1 and never expires.
  ASSERT_NO_FATAL_FAILURE(catalogue("OLD.TXT", date_from_today(-1)));
  ASSERT_NO_FATAL_FAILURE(catalogue("KEEP.TXT", ""));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "s\r"));
  ASSERT_TRUE(g->see("               # Records  =  Active  +  Deleted"));
  ASSERT_TRUE(g->see("USER DATABASE:   000002      000002     000000   (unpackable)"));
  // The purge has already happened when this line is shown: 2 records = 1 active + 1 deleted.
  // Purging marks the record and removes the file from disk, but the record keeps its place.
  ASSERT_TRUE(g->see("FILE DATABASE:   000002      000001     000001   [ FILEBASE: 000 ]"));
  ASSERT_TRUE(g->see(" MSG DATABASE:   "));
  ASSERT_TRUE(g->see("[F]=Pack FileBase, [M]=Pack MsgBase, [C]=Change File/MsgBase, [Q]=Quit"));
  // ENTER leaves without packing, which is why both records are still there to be read below.
  ASSERT_TRUE(g->step("Press ENTER", "\r"));
  ASSERT_TRUE(g->see("Sysop Menu ("));
  auto v = records();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(+v[0].DELETED, 1);
  EXPECT_EQ(+v[1].DELETED, 0);
  EXPECT_FALSE(fs::exists(general / "OLD.TXT"));
  EXPECT_TRUE(fs::exists(general / "KEEP.TXT"));
}

TEST_F(SysopTools, AFileAddedFromDiskListsAndDownloadsAndAPathOrALongNameIsRefused) {
  // The file is on disk before the start but has no record. Its length is 20 characters plus
  // "\r\n", the 22 bytes expected in SIZE later.
  std::ofstream(general / "NEWFILE.TXT") << "the new file's bytes\r\n";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g, {"--files", inbox.string()});
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "f\r"));
  ASSERT_TRUE(g->step("B)ase, F)ile Utils, A)dd Files (B,F,A) (blank quits) => ", "a\r"));
  // Two names with path separators, one of 13 characters without a dot, and a reserved DOS device
  // name. Each is refused before the area is asked for, and the filename question comes back.
  for (const char* bad : {"../bbs/USER.DAT", "ABCDEFGHIJKLM", "..\\BBS\\USER.DAT", "CON"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(g->step("Filename to add (blank quits) => ", std::string(bad) + "\r"));
    ASSERT_TRUE(g->see("Invalid Filename - "));
  }
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "nothere.txt\r"));
  ASSERT_TRUE(g->step("Which File AREA is \"NOTHERE.TXT\" located in? (? for list) => ", "a\r"));
  ASSERT_TRUE(g->see("\" not found!"));
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "newfile.txt\r"));
  // Area R isn't among the sysop's upload areas. The refusal drops the file and returns to the
  // filename question, so the name is typed again.
  ASSERT_TRUE(g->step("Which File AREA is \"NEWFILE.TXT\" located in? (? for list) => ", "r\r"));
  ASSERT_TRUE(g->see("Sorry, you are not authorized to upload to area \"R\""));
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "newfile.txt\r"));
  ASSERT_TRUE(g->step("Which File AREA is \"NEWFILE.TXT\" located in? (? for list) => ", "a\r"));
  ASSERT_TRUE(g->step("Password Protect this file (Y/N) => ", "n\r"));
  // Month 13 and day 45 don't exist; just the date is asked again, and the answers already given
  // stand.
  ASSERT_TRUE(g->step("Expiration date (blank for none or MM/DD/YYYY) => ", "13/45/2030\r"));
  ASSERT_TRUE(g->see("Invalid Date!"));
  ASSERT_TRUE(g->step("Expiration date (blank for none or MM/DD/YYYY) => ", "\r"));
  // The extra blanks are deliberate: the ends are trimmed and inner runs become one blank, giving
  // the "A file from disk" checked in BRIEF.
  ASSERT_TRUE(g->step("Enter Brief (one-line) description of File Below:", "  A   file   from disk  \r"));
  ASSERT_TRUE(g->see("successfully added."));
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "newfile.txt\r"));
  ASSERT_TRUE(g->see("Sorry, that file already exists in area \"A\""));
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "\r"));
  ASSERT_TRUE(g->step("Sysop Menu (", "q\r"));

  auto v = records();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_STREQ(v[0].NAME, "NEWFILE.TXT");
  EXPECT_EQ(v[0].AREA, 'A');
  EXPECT_EQ(std::uint32_t(v[0].SIZE), 22u);
  EXPECT_EQ(std::int32_t(v[0].WHO), 0);
  EXPECT_STREQ(v[0].BRIEF, "A file from disk");
  EXPECT_STREQ(v[0].EXPDATE, "");

  ASSERT_TRUE(g->step("Main Menu (", "f\r"));
  ASSERT_TRUE(g->step("File Menu (", "l\r"));
  ASSERT_TRUE(g->step("Area(s) to list (? for help, blank to quit) => ", "a\r"));
  ASSERT_TRUE(g->see("NEWFILE.TXT"));
  ASSERT_TRUE(g->see("A file from disk"));
  ASSERT_TRUE(g->step("Press ENTER", "\r"));
  ASSERT_TRUE(g->step("File Menu (", "d\r"));
  ASSERT_TRUE(g->step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g->step("Filename (or #nnnn) to download? (blank quits) => ", "newfile.txt\r"));
  ASSERT_TRUE(g->step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  // A bare name with no drive or path lands in inbox, because the call was made with --files
  // pointing there.
  ASSERT_TRUE(g->step("Copy \"NEWFILE.TXT\" to [d:][path]filename[.ext] => ", "got.txt\r"));
  ASSERT_TRUE(g->see("[download complete: "));
  // Comparing the whole contents would also show bytes lost or padding added at the end of the
  // transfer.
  EXPECT_EQ(slurp(inbox / "got.txt"), slurp(general / "NEWFILE.TXT"));
}

TEST_F(SysopTools, AProtectedFilesPasswordIsEchoedAsDotsAndKeptOutOfTheLog) {
  std::ofstream(general / "SECRET.TXT") << "x";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "f\r"));
  ASSERT_TRUE(g->step("B)ase, F)ile Utils, A)dd Files (B,F,A) (blank quits) => ", "a\r"));
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "secret.txt\r"));
  ASSERT_TRUE(g->step("Which File AREA is \"SECRET.TXT\" located in? (? for list) => ", "a\r"));
  ASSERT_TRUE(g->step("Password Protect this file (Y/N) => ", "y\r"));
  ASSERT_TRUE(g->step("Password => ", "zebra42\r"));
  // Seven dots, one for each character of "zebra42".
  ASSERT_TRUE(g->see("......."));
  ASSERT_TRUE(g->step("Expiration date (blank for none or MM/DD/YYYY) => ", "\r"));
  ASSERT_TRUE(g->step("Enter Brief (one-line) description of File Below:", "secret\r"));
  ASSERT_TRUE(g->see("successfully added."));
  ASSERT_TRUE(g->step("Filename to add (blank quits) => ", "\r"));
  ASSERT_TRUE(g->see("Sysop Menu ("));
  auto v = records();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(+v[0].PRIVATE, 1);
  // The password is stored in upper case though typed in lower case, so the log and the ring are
  // upper-cased before they are searched.
  EXPECT_STREQ(v[0].PASSWORD, "ZEBRA42");
  EXPECT_EQ(without_cr(c->caller.output()).find("zebra42"), std::string::npos);
  std::string log = slurp(activity(1));
  upper_string(log);
  EXPECT_EQ(log.find("ZEBRA42"), std::string::npos) << log;
  // Nor is it in node 1's snoop ring, which another node's sysop reads.
  platform::Segment ring;
  // Attached while the call is still open, so the node that owns the ring is still running.
  ASSERT_EQ(platform::Segment::attach("\\sharemem\\remsnoop.1", ring), 0u);
  std::string bytes(static_cast<const char*>(ring.data()), SNOOP_SIZE);
  // This shows that the ring still holds the password question, without which the absence of the
  // password would prove nothing. It must come before upper_string, which would change "Password"
  // itself.
  EXPECT_NE(bytes.find("Password => "), std::string::npos) << "the ring holds the dialogue";
  upper_string(bytes);
  EXPECT_EQ(bytes.find("ZEBRA42"), std::string::npos);
}

// The file utilities: each live file of an area in the change menu's
// sysop form (an expired one skipped, not purged), a name looked up, a
// user's uploads listed.
TEST_F(SysopTools, TheFileUtilitiesSearchByAreaNameAndUploader) {
  // Records 0 and 1 are Ann's, the second of them expired, and record 2 is the sysop's. The "#2"
  // typed further on depends on this order.
  ASSERT_NO_FATAL_FAILURE(catalogue("ONE.TXT", "", 1));
  ASSERT_NO_FATAL_FAILURE(catalogue("OLD.TXT", date_from_today(-1), 1));
  ASSERT_NO_FATAL_FAILURE(catalogue("TWO.TXT", ""));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<Dialogue> g;
  auto c = sysop_at_menu(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(g->step("Sysop Menu (", "f\r"));
  ASSERT_TRUE(g->step("B)ase, F)ile Utils, A)dd Files (B,F,A) (blank quits) => ", "x\r"));
  ASSERT_TRUE(g->step("B)ase, F)ile Utils, A)dd Files (B,F,A) (blank quits) => ", "f\r"));
  const char* search = "Search by A)rea, F)ilename or U)ser (A,F,U - blank quits) => ";
  ASSERT_TRUE(g->step(search, "a\r"));
  ASSERT_TRUE(g->step("Letter of Area to match => ", "1\r"));
  ASSERT_TRUE(g->see("Invalid Area!"));
  ASSERT_TRUE(g->step(search, "a\r"));
  ASSERT_TRUE(g->step("Letter of Area to match => ", "a\r"));
  ASSERT_TRUE(g->see("ONE.TXT"));
  ASSERT_TRUE(g->step("Choice (0-16) => ", "0\r"));
  // "x" is no valid answer and the question is repeated; a blank then takes the default, next
  // file. Record 1 has expired, so the scan goes from ONE.TXT straight to TWO.TXT.
  ASSERT_TRUE(g->step("[N]ext File (default), [Q]uit (N,Q) => ", "x\r"));
  ASSERT_TRUE(g->step("[N]ext File (default), [Q]uit (N,Q) => ", "\r"));
  ASSERT_TRUE(g->see("TWO.TXT"));
  ASSERT_TRUE(g->step("Choice (0-16) => ", "0\r"));
  ASSERT_TRUE(g->step("[N]ext File (default), [Q]uit (N,Q) => ", "q\r"));
  ASSERT_TRUE(g->step(search, "f\r"));
  ASSERT_TRUE(g->step("Filename (or #nnnn) (blank quits) => ", "nope\r"));
  ASSERT_TRUE(g->see("File not found! Check your spelling."));
  // "#" looks a file up by record number counted from 0, so #2 is the third file catalogued.
  ASSERT_TRUE(g->step("Filename (or #nnnn) (blank quits) => ", "#2\r"));
  ASSERT_TRUE(g->see("TWO.TXT"));
  ASSERT_TRUE(g->step("Choice (0-16) => ", "0\r"));
  ASSERT_TRUE(g->step(search, "u\r"));
  ASSERT_TRUE(g->step("UserID (/idnum or blank to quit) => ", "/1\r"));
  ASSERT_TRUE(g->see("Files uploaded by ID /1"));
  ASSERT_TRUE(g->see("ONE.TXT"));
  ASSERT_TRUE(g->see("filenames listed"));
  ASSERT_TRUE(g->step("Press ENTER", "\r"));
  ASSERT_TRUE(g->step("UserID (/idnum or blank to quit) => ", "\r"));
  ASSERT_TRUE(g->step(search, "\r"));
  ASSERT_TRUE(g->step("Sysop Menu (", "q\r"));
  ASSERT_TRUE(g->see("Main Menu ("));
  const std::string out = c->caller.output();
  // The slice runs from the accepted area letter to the first filename question, so it covers the
  // area scan alone. The earlier try with "1" doesn't match the text searched for.
  const std::size_t area_scan = out.find("Letter of Area to match => a");
  const std::size_t name_search = out.find("Filename (or #nnnn)");
  EXPECT_EQ(out.substr(area_scan, name_search - area_scan).find("OLD.TXT"), std::string::npos)
      << "the expired file is skipped";
  EXPECT_TRUE(fs::exists(general / "OLD.TXT")) << "and not purged";
  EXPECT_EQ(+records().at(1).DELETED, 0);
}

// Run as Ann, since these counts belong to the main menu and need no sysop level. The two users
// come from SetUp and the single file from catalogue.
TEST_F(SysopTools, TheMainMenusStatisticsEndWithTheRecordCounts) {
  ASSERT_NO_FATAL_FAILURE(catalogue("ONE.TXT", ""));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "y\r"));
  ASSERT_TRUE(g.see("User Records: 2"));
  ASSERT_TRUE(g.see("Message Records: "));
  ASSERT_TRUE(g.see(" (MsgBase 0)"));
  ASSERT_TRUE(g.see("File Records: 1 (FileBase 0)"));
  ASSERT_TRUE(g.see("RJE Records: 0"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
}

}  // namespace
