// The sysop's tools at the local console: the names add_file takes; the
// statistics' purge, which takes only a live expired file or message of
// the current base and writes it at its own position; the remote
// console's bounded wait on a supervisor that does not answer.
#include "session/sysop/sysop_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/field_text.h"
#include "common/msg_rec.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/sem.h"
#include "session/files/files.h"
#include "session/messages/console_fixture.h"
#include "session/sysop/sysop_fixture.h"
#include "session/sysop/sysop_menu.h"

namespace fs = std::filesystem;

namespace {

// Each row pairs a name with whether it may be added; acceptance shows as an empty reason. The
// length of stem and extension counts on its own, so GAME.ZIPX is refused although its 9
// characters are within the limit of 12.
TEST(AddFileName, OnlyABare83NameIsTaken) {
  struct row {
    const char* name;
    bool ok;
  } rows[] = {
      {"GAME.ZIP", true},         {"README", true},          {"A.B", true},
      {"ABCDEFGH.TXT", true},     {"ABCDEFGHI.TXT", false},  {"GAME.ZIPX", false},
      {"ABCDEFGHIJKLM", false},   {"../BBS/USER.DAT", false}, {"..", false},
      {"..\\USER.DAT", false},    {"C:USER.DAT", false},     {"/ETC/PASSWD", false},
      {"A.B.C", false},           {".PROFILE", false},       {"*.*", false},
      {"GAME?.ZIP", false},       {"CON", false},            {"NUL.TXT", false},
      {"COM1", false},            {"LPT2.DOC", false},       {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(bad_add_name(r.name).empty(), r.ok) << r.name << ": " << bad_add_name(r.name);
  // Thirteen letters without a dot break the length rule, and the reason has to say so in words
  // the sysop can act on.
  EXPECT_NE(bad_add_name("ABCDEFGHIJKLM").find("12 characters"), std::string::npos);
}

// A sysop at the console with an empty file database and an empty message database, both current
// bases set to 0. The helpers append records, so the first one added is record 0 and a test can
// count positions from there.
class Stats : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_files();
    set_config_text(cfg.SESSION_DIR, tmp / "data");
    set_config_text(cfg.BBS_NAME, "Test BBS");
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "area");
    fs::create_directories(tmp / "main/A");
    user.LEVEL = 9999;
    // A long page keeps the output from stopping for a key in the middle, which would use up the
    // keys a test has queued.
    user.LINES_PAGE = 200;
    go_online();
    ASSERT_EQ(bases().filedb.open(tmp / "data/FILE.DAT", "FILE"), 0);
    ASSERT_EQ(bases().msgdb.open(tmp / "data/MSG.DAT", "MSG"), 0);
    // Message texts lie one level below this directory, in a subdirectory named by the conference
    // letter, here main/A.
    bases().msg_text_dir = tmp / "main";
    // Slot 0 belongs to area A, the area of the records the helper makes.
    bases().area_dirs[0] = tmp / "area";
    session().cur_filebase = 0;
    session().cur_msgbase = 0;
  }
  void TearDown() override {
    reset_session();
    reset_files();
  }
  // Appends the record only; a test that needs the file on disk writes it itself. Inside the
  // fixture this name hides the tool of the same name, which has to be called as ::add_file().
  void add_file(const char* name, std::uint8_t base, const char* expires, bool deleted = false) {
    file_rec r{};
    r.AREA = 'A';
    r.FILEBASE = base;
    r.DELETED = deleted;
    set_field_text(r.NAME, name);
    set_field_text(r.EXPDATE, expires);
    std::uint32_t n = 0;
    ASSERT_EQ(bases().filedb.append(r, n), 0);
  }
  // Unlike the file helper this one also writes the message's text, so that a purge has something
  // to remove.
  void add_msg(const char* text_name, std::uint8_t base, const char* expires) {
    msg_rec m{};
    m.CONF = 'A';
    m.MSGBASE = base;
    set_field_text(m.FILENAME, text_name);
    set_field_text(m.EXPDATE, expires);
    std::uint32_t n = 0;
    ASSERT_EQ(bases().msgdb.append(m, n), 0);
    std::ofstream(tmp / ("main/A/" + std::string(text_name))) << "text";
  }
};

// The three expired files differ in one point each: OLD.TXT is live and in base 0, OTHER.TXT is in
// base 2, REUSED.TXT is already marked deleted. Only the first may lose its record and its file on
// disk.
TEST_F(Stats, PurgesOnlyALiveExpiredRecordOfTheCurrentBaseAtItsOwnPosition) {
  const std::string past = date(-1), future = date(30);
  // Three hundred live records push the expired one past what a byte can count. A write that used
  // the one-byte number would land on record 300 % 256 = 44.
  for (int i = 0; i < 300; ++i) add_file("KEEP.TXT", 0, future.c_str());
  add_file("OLD.TXT", 0, past.c_str());     // 300: purged
  add_file("OTHER.TXT", 2, past.c_str());   // 301: another base's, whose area is not this one's
  add_file("REUSED.TXT", 0, past.c_str(), true);  // 302: deleted long ago; the name is another file's now
  for (const char* f : {"KEEP.TXT", "OLD.TXT", "OTHER.TXT", "REUSED.TXT"}) std::ofstream(tmp / ("area/" + std::string(f))) << "x";
  add_msg("AAAAAAAA.AAA", 0, past.c_str());
  add_msg("BBBBBBBB.BBB", 3, past.c_str());
  add_msg("CCCCCCCC.CCC", 0, future.c_str());

  // The Enter is queued beforehand, because db_stats runs in this same thread and nobody could
  // type while it waits.
  platform::kbd_push_bytes("\r");
  db_stats();

  file_rec r{};
  ASSERT_EQ(bases().filedb.read(300, r), 0);
  EXPECT_EQ(+r.DELETED, 1);
  // A purged record stays in its place with DELETED set and its name blanked, so the positions of
  // the records after it don't move.
  EXPECT_STREQ(r.NAME, "");
  ASSERT_EQ(bases().filedb.read(300 % 256, r), 0);
  EXPECT_EQ(+r.DELETED, 0) << "the record its one-byte number names is untouched";
  ASSERT_EQ(bases().filedb.read(301, r), 0);
  EXPECT_EQ(+r.DELETED, 0) << "another base's record is only counted";
  ASSERT_EQ(bases().filedb.read(302, r), 0);
  // The name still being there shows that the purge did not treat this record again; one it had
  // taken would have an empty name.
  EXPECT_STREQ(r.NAME, "REUSED.TXT");
  EXPECT_EQ(bases().filedb.count(), 303u);
  EXPECT_FALSE(fs::exists(tmp / "area/OLD.TXT"));
  for (const char* f : {"KEEP.TXT", "OTHER.TXT", "REUSED.TXT"}) EXPECT_TRUE(fs::exists(tmp / ("area/" + std::string(f)))) << f;

  msg_rec m{};
  ASSERT_EQ(bases().msgdb.read(0, m), 0);
  EXPECT_EQ(+m.DELETED, 1);
  ASSERT_EQ(bases().msgdb.read(1, m), 0);
  EXPECT_EQ(+m.DELETED, 0) << "another base's message is only counted";
  EXPECT_FALSE(fs::exists(tmp / "main/A/AAAAAAAA.AAA"));
  EXPECT_TRUE(fs::exists(tmp / "main/A/BBBBBBBB.BBB"));
  EXPECT_TRUE(fs::exists(tmp / "main/A/CCCCCCCC.CCC"));

  const std::string s = screen();
  // The columns are all records, live ones and deleted ones. For files 303 = 301 + 2, the two
  // being the newly purged OLD.TXT and the older REUSED.TXT; for messages 3 = 2 + 1. The counts
  // therefore include the purge just made.
  EXPECT_NE(s.find("USER DATABASE:   000000      000000     000000   (unpackable)"), std::string::npos) << s;
  EXPECT_NE(s.find("FILE DATABASE:   000303      000301     000002   [ FILEBASE: 000 ]"), std::string::npos) << s;
  EXPECT_NE(s.find(" MSG DATABASE:   000003      000002     000001   [  MSGBASE: 000 ]"), std::string::npos) << s;
}

// A file added from disk is appended after the last record, and its
// one-byte RECNUM keeps the low bits of its position.
TEST_F(Stats, AnAddedFileIsAppendedItsRecnumTheLowBits) {
  // Records 0 to 299 exist before the call, so the new file must become record 300.
  for (int i = 0; i < 300; ++i) add_file("KEEP.TXT", 0, "");
  std::ofstream(tmp / "area/NEW.TXT") << "12345";
  bases().file_ul_areas = "A";
  cfg.CALLER_ID = 0;
  // The name is typed in lower case and the description with stray blanks, to see both tidied. The
  // keys end on a bare Enter because add_file goes on asking for names until it gets none.
  platform::kbd_push_bytes("new.txt\rA\rN\r\r  a  new   file \r\r");
  ::add_file();
  ASSERT_EQ(bases().filedb.count(), 301u);
  file_rec r{};
  ASSERT_EQ(bases().filedb.read(300, r), 0);
  EXPECT_STREQ(r.NAME, "NEW.TXT");
  // 300 % 256 is 44, so RECNUM alone cannot lead back to the record.
  EXPECT_EQ(+r.RECNUM, 300 % 256);
  EXPECT_EQ(r.AREA, 'A');
  // The size comes from the file on disk, which holds the five bytes written above.
  EXPECT_EQ(std::uint32_t(r.SIZE), 5u);
  EXPECT_STREQ(r.BRIEF, "a new file");
  EXPECT_EQ(+r.PRIVATE, 0);
  ASSERT_EQ(bases().filedb.read(300 % 256, r), 0);
  EXPECT_STREQ(r.NAME, "KEEP.TXT") << "the record its one-byte number names is untouched";
}

// A sysop's session for the remote console, with a look at the request it posts. A zero request
// byte means that nothing is waiting for the supervisor.
class RemoteConsole : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    user.LEVEL = 9999;
    go_online();
    session().node_number = 3;
  }
  void TearDown() override {
    // The timing is one shared object handed out by reference, so a test's short limits would
    // otherwise carry over into the next test.
    remote_console_timing() = {};
    reset_session();
  }
  std::uint8_t request_byte() const { return static_cast<std::uint8_t>(cfg.STATUS_LINE[2][0]); }
};

// A supervisor that runs but never takes the request: the console gives up
// within its bound, says so, and takes the request back, so that nothing
// runs it later.
TEST_F(RemoteConsole, GivesUpOnASupervisorThatDoesNotAnswer) {
  // The semaphore's existence is what makes a supervisor seem to run. It has to stay in scope
  // during the call; nothing here ever answers a request.
  platform::SystemSemaphore tarn;
  ASSERT_EQ(platform::SystemSemaphore::create("\\SEM\\VORLAN\\MAIN.SEM", tarn), 0u);
  // Looks every 20 ms and gives up after 400 ms, in place of 1500 and 30000, to keep the test
  // short.
  remote_console_timing() = {20, 400};
  const std::int64_t t0 = platform::monotonic_ms();
  remote_console();
  const std::int64_t waited = platform::monotonic_ms() - t0;
  // The lower bound shows that the whole limit was waited out; the upper one leaves room for a
  // slow machine.
  EXPECT_GE(waited, 400);
  EXPECT_LT(waited, 5000);
  EXPECT_EQ(request_byte(), 0) << "the request is taken back";
  EXPECT_NE(screen().find("Remote \"Sysop Console\" not answering!"), std::string::npos) << screen();
  // The command prompt must not appear, since no supervisor is there to carry a command out.
  EXPECT_EQ(screen().find("Command (blank quits)"), std::string::npos);
}

// With no supervisor at all it does not wait.
TEST_F(RemoteConsole, EndsAtOnceWithoutASupervisor) {
  const std::int64_t t0 = platform::monotonic_ms();
  remote_console();
  // The default timing is in force here, so less than 1000 ms means that not even one poll of 1500
  // ms was waited for.
  EXPECT_LT(platform::monotonic_ms() - t0, 1000);
  EXPECT_EQ(request_byte(), 0);
  EXPECT_NE(screen().find("Remote \"Sysop Console\" not answering!"), std::string::npos) << screen();
}

// At the console the remote item only says it is not there: the console
// is the supervisor's own screen.
TEST_F(RemoteConsole, TheMenusRemoteItemAtTheConsoleOnlyRefuses) {
  cfg.SYSOP_LVL = 9999;
  // The copy reads COUNT bytes whatever the literal's length, so the literal must have a letter
  // for each menu item.
  std::memcpy(cfg.SYSMENU_KEY, "QCPMUFARSHG12", sysmenu::COUNT);
  for (int i = 0; i < sysmenu::COUNT; ++i) set_config_text(cfg.SYSMENU_TXT[i], "item");
  // R picks the remote item and Q leaves the menu, which must still be running after the refusal.
  platform::kbd_push_bytes("r\rq\r");
  EXPECT_EQ(sysop_menu(), 0);
  const std::string s = screen();
  EXPECT_NE(s.find("Remote \"Sysop Console\" not available on local node!"), std::string::npos) << s;
  EXPECT_EQ(request_byte(), 0) << "no request is posted";
}

// The activity log holds what callers typed (names, file names): shown,
// it only draws.
class Activity : public sysop_testing::SysopConsole {};

// The same text stands in two log lines, once after a logon and once after an upload, and what
// reaches the line is captured and checked.
TEST_F(Activity, ACallersTextInTheLogOnlyDraws) {
  user.LINES_PAGE = 200;
  const std::string log = tmp / "logs/activity.1";
  std::ofstream(log, std::ios::binary) << "Logon: " << sysop_testing::HOSTILE_TEXT << "\r\nUpload: "
                                        << sysop_testing::HOSTILE_TEXT << "\r\n";
  // The pause at the end needs its Enter while show_activity is still running, so the key comes
  // from a second thread started first.
  std::thread keys = sysop_testing::typist({{"@Press ENTER", "\r"}});
  // Starts as a failure, so that a call that never ran cannot pass for success.
  std::uint16_t rc = 1;
  const std::string sent = sysop_testing::sent_by(tmp / "logs/sent", [&] { rc = show_activity(log); });
  keys.join();
  EXPECT_EQ(rc, 0);
  sysop_testing::expect_drawn_only(sent);
  // The harmless part of the line must still be shown; dropping the whole line would satisfy the
  // check before this one.
  EXPECT_NE(sent.find("Upload: Ann"), std::string::npos) << sent;
}

}  // namespace
