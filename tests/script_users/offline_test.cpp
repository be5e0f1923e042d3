// tarnexec over the USER, FILE, RJE and USECHART databases of a node with
// no supervisor running: the records, written through the record layer,
// are read and changed as the scripts say, and nothing else changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/file_rec.h"
#include "common/node_config_io.h"
#include "common/password.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/rje_rec.h"
#include "common/usage_rec.h"
#include "common/user_db.h"
#include "platform/clock.h"
#include "platform/test_support.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;
using tools::testing::RunResult;
using tools::testing::slurp;
using tools::testing::spit;

namespace {

// Records run from 0 to 300, so the highest number does not fit in one byte, and 301 is the first
// number out of range.
constexpr std::uint32_t USERS = 301;

// Days are added to the day count and not to the day of the month, so a sum carries over month and
// year ends: 12/31 plus 1 gives 01/01 of the next year.
std::string today_text(int plus_days = 0) {
  const platform::DateTime t = platform::now_local();
  return day_count_date(day_count(str_printf("%02d/%02d/%04d", t.month, t.day, t.year)) + plus_days);
}

// Each test gets its own temporary directory with a node configuration and empty databases. A test
// fills what it needs through the record layer, lets run() execute a script there, then reads the
// results back from disk.
class Offline : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "tarnexec_users_XXXXXX").string();
    // mkdtemp writes the final name into the string's own buffer, so t must be a modifiable copy
    // of the pattern.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    node_config cfg{};
    std::memcpy(cfg.TARN_VERSION, TARN_VERSION_TEXT, sizeof TARN_VERSION_TEXT);
    cfg.NODE = 1;
    // The password test passes this same number to verify_pw when it checks what the program
    // stored.
    cfg.PARENT_SERNUM = 4242;
    (void)set_config_text(cfg.PROGRAM_DIR, dir_.string());
    (void)set_config_text(cfg.SESSION_DIR, dir_.string());
    ASSERT_EQ(save_node_config(at("TARNINIT.1"), cfg), 0u);
    // The per-initial key files are not made here; they appear when users() adds the keys.
    for (const char* db : {"user.dat", "user.key", "file.dat", "rje.dat", "usechart.dat"}) spit(at(db), "");
  }
  void TearDown() override {
    // With an error_code remove_all reports failure without throwing, and a failed cleanup does
    // not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // USERS users at level 10, all with the password SECRET; the last
  // names alternate between two initials, so each key file holds half.
  void users() {
    // The stored form of the password is made once and copied into each record below.
    password_field pw{};
    ASSERT_TRUE(store_pw(pw, "SECRET"));
    RecordFile<user_rec> dat;
    RecordFile<user_key> keys;
    ASSERT_EQ(dat.open(at("user.dat"), "USER"), 0u);
    ASSERT_EQ(keys.open(at("user.key"), "KEY"), 0u);
    node_config cfg{};
    for (std::uint32_t i = 0; i < USERS; ++i) {
      user_rec r;
      new_user_rec(r, cfg, {"U" + std::to_string(i), "", i % 2 ? "JONES" : "SMITH"}, false, platform::now_local());
      // Only the low byte is kept: 300 & 0xFF is 44, so users 44 and 300 carry the same ID and
      // only the record number tells them apart.
      r.ID = std::int8_t(i & 0xFF);
      r.LEVEL = 10;
      r.TYPE = 'U';
      std::memcpy(r.PASSWORD, pw, sizeof pw);
      std::string error;
      // The record and its key are written under the same number, which keeps user.dat and
      // user.key parallel, as keys_consistent() requires.
      ASSERT_EQ(dat.write(i, r), 0u);
      ASSERT_EQ(key_add(keys, i, r, dir_.string(), error), 0u) << error;
    }
  }
  // Opens the file afresh on each call, so it sees what the program left on disk. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value; after a failed open
  // or read the caller may get a zeroed record.
  user_rec user(std::uint32_t r) {
    RecordFile<user_rec> dat;
    user_rec u{};
    EXPECT_EQ(dat.open(at("user.dat"), "USER"), 0u);
    EXPECT_EQ(dat.read(r, u), 0u);
    return u;
  }
  // Every key entry names its own record: user.key entry i is user i,
  // and each key file entry matches the record of its RECNUM.
  void keys_consistent() {
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    RecordFile<user_key> keys;
    ASSERT_EQ(keys.open(at("user.key"), "KEY"), 0u);
    ASSERT_EQ(keys.count(), USERS);
    for (std::uint32_t i = 0; i < USERS; ++i) {
      user_key k{};
      ASSERT_EQ(keys.read(i, k), 0u);
      const user_rec u = user(i);
      // The unary plus yields a plain promoted value, so gtest binds no reference to the field
      // inside the record.
      EXPECT_EQ(+k.RECNUM, std::int32_t(i));
      EXPECT_STREQ(k.FIRSTNAME, u.FIRSTNAME);
      EXPECT_STREQ(k.LASTNAME, u.LASTNAME);
    }
    // Counted across both files: 150 JONES entries and 151 SMITH entries must add up to 301, which
    // shows up a lost or an extra entry.
    std::uint32_t seen = 0;
    for (const char* name : {"user_J.key", "user_S.key"}) {
      RecordFile<user_key> f;
      ASSERT_EQ(f.open(at(name), "KEY"), 0u) << name;
      for (std::uint32_t i = 0; i < f.count(); ++i, ++seen) {
        user_key k{};
        ASSERT_EQ(f.read(i, k), 0u);
        // In these files an entry's position is not the user's number, so the record is looked up
        // through RECNUM.
        const user_rec u = user(std::uint32_t(k.RECNUM));
        EXPECT_STREQ(k.FIRSTNAME, u.FIRSTNAME) << name << " entry " << i;
        // Character 5 of "user_J.key" is the initial that the file is for.
        EXPECT_EQ(k.LASTNAME[0], name[5]);
      }
    }
    EXPECT_EQ(seen, USERS);
  }
  // Runs the script as "tarnexec job ARGS" in the test's directory. A number in ARGS picks one
  // record; with no ARGS the block runs over the records of its database. TARN_RUNTIME names a
  // path in the same directory, where the test has started no supervisor.
  RunResult run(const std::string& script, std::vector<std::string> args) {
    spit(at("JOB.VEX"), script);
    args.insert(args.begin(), "job");
    return tools::testing::run_tool("tarnexec", args, dir_.string(), {"TARN_RUNTIME=" + at("run")});
  }
  // The user files as they are now.
  std::vector<std::string> user_files() {
    // Tests index this order: 0 is user.dat, 1 user.key, 2 the J file and 3 the S file.
    return {slurp(at("user.dat")), slurp(at("user.key")), slurp(at("user_J.key")), slurp(at("user_S.key"))};
  }

  fs::path dir_;
};

std::string block(const std::string& database, const std::string& body) {
  return "#CONFIG_FILE: TARNINIT.1\r\n#LOG_FILE: JOB.LOG\r\n#DATABASE: " + database + "\r\n#START\r\n" + body +
         "#STOP\r\n";
}

// The bytes of FILE that lie outside record R of SIZE bytes.
std::string outside(const std::string& file, std::uint32_t r, std::size_t size) {
  // Cuts out bytes r * size up to (r + 1) * size. A file too short to hold the whole record comes
  // back uncut, so a comparison then covers all of it.
  std::string s = file;
  if (s.size() >= (r + 1) * size) s.erase(r * size, size);
  return s;
}

}  // namespace

TEST_F(Offline, ALevelIsSetForOneUserAndEveryKeyEntryStillNamesItsRecord) {
  ASSERT_NO_FATAL_FAILURE(users());
  // One number that fits in a byte and one that does not. The snapshot is taken inside the loop
  // because the second pass starts from files the first has already changed.
  for (std::uint32_t id : {5u, 300u}) {
    const std::vector<std::string> before = user_files();
    const user_rec was = user(id);
    RunResult r = run(block("USER", "@LEVEL=20\r\n"), {std::to_string(id)});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Updated Online"), std::string::npos);  // no supervisor: no node looked at
    user_rec now = user(id);
    EXPECT_EQ(+now.LEVEL, 20);
    // With the old level put back, comparing the whole record proves that no other field moved.
    now.LEVEL = was.LEVEL;
    EXPECT_EQ(std::memcmp(&now, &was, sizeof now), 0);
    const std::vector<std::string> after = user_files();
    EXPECT_TRUE(outside(after[0], id, USER_REC_SIZE) == outside(before[0], id, USER_REC_SIZE));
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(after[k] == before[k]) << k;  // rewritten as they were
  }
  // A first name changed for user 300 changes his entries only, found by
  // his record number (his one-byte ID is 44, another user's number).
  const std::vector<std::string> before = user_files();
  RunResult r = run(block("USER", "@FIRSTNAME=\"NEWNAME\"\r\n"), {"300"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_STREQ(user(300).FIRSTNAME, "NEWNAME");
  // User 44 shares the one-byte ID of user 300, so a search by ID could have renamed him instead.
  EXPECT_STREQ(user(44).FIRSTNAME, "U44");
  ASSERT_NO_FATAL_FAILURE(keys_consistent());
  const std::vector<std::string> after = user_files();
  EXPECT_TRUE(outside(after[0], 300, USER_REC_SIZE) == outside(before[0], 300, USER_REC_SIZE));
  EXPECT_TRUE(outside(after[1], 300, USER_KEY_SIZE) == outside(before[1], 300, USER_KEY_SIZE));
  EXPECT_TRUE(after[2] == before[2]);  // the other initial's file
  // In his own initial's file only his entry (the last) changed.
  EXPECT_TRUE(outside(after[3], 150, USER_KEY_SIZE) == outside(before[3], 150, USER_KEY_SIZE));
  EXPECT_FALSE(after[3] == before[3]);

  // Out of range: nothing run.
  r = run(block("USER", "@LEVEL=1\r\n"), {"301"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error - #START parm \"301\" out of range. USER database records are 0 to 300"),
            std::string::npos)
      << r.out;
  // The comparison is with the files after the rename, since that change is meant to stay.
  EXPECT_TRUE(user_files() == after);
}

// The whole script is checked before its first block runs: an error in the second block must also
// keep the valid first block from changing its record.
TEST_F(Offline, IdAssignmentsAndPasswordReadsAreRefusedBeforeAnyRecordIsTouched) {
  ASSERT_NO_FATAL_FAILURE(users());
  {
    RecordFile<file_rec> f;
    ASSERT_EQ(f.open(at("file.dat"), "FILE"), 0u);
    file_rec rec{};
    // The FILE block would turn this 'A' into 'D', so an early start would show in file.dat.
    rec.AREA = 'A';
    ASSERT_EQ(f.write(0, rec), 0u);
  }
  const std::vector<std::string> before = user_files();
  const std::string files = slurp(at("file.dat"));
  // Each body follows a FILE block of six lines (four header lines, one body line, #STOP) and its
  // own four header lines, so its first line is 6 + 4 + 1 = 11. The cases cover a direct
  // assignment, one inside an IF, a copy into a variable and a log argument.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"@ID=200\r\n", "Error - @ID cannot be assigned in line 11\r\n"},
      {"IF(@LEVEL==10)@ID=3\r\n", "Error - @ID cannot be assigned in line 11\r\n"},
      {"@STRING1=@PASSWORD\r\n",
       "Error - @PASSWORD can only be compared with == or != or given a new value in line 11\r\n"},
      {"LOG(@PASSWORD)\r\n", "Error - @PASSWORD can only be compared with == or != or given a new value in line 11\r\n"},
  };
  for (const Case& c : cases) {
    // A FILE block that would change its record runs first.
    RunResult r = run(block("FILE", "@AREA='D'\r\n") + block("USER", c.body), {});
    EXPECT_EQ(r.code, 1) << c.body;
    EXPECT_EQ(r.err, c.error) << c.body;
    EXPECT_TRUE(slurp(at("file.dat")) == files) << c.body;
    EXPECT_TRUE(user_files() == before) << c.body;
    // The refusal comes before the log is even created.
    EXPECT_FALSE(fs::exists(at("JOB.LOG")));
  }
}

TEST_F(Offline, APasswordIsVerifiedAndSetButNeverWritten) {
  ASSERT_NO_FATAL_FAILURE(users());
  // The steps depend on their order: the old password must match before the assignment, the new
  // one after it. "secret" matches the stored SECRET, and NEWPASS in a variable matches the
  // assigned NewPass, so case does not count. The comparison with "" fails because a password is
  // set, so NONE is not logged.
  RunResult r = run(block("USER",
                          "IF(@PASSWORD==\"secret\"){\r\nLOG(\"OLD \",@FIRSTNAME)\r\n}\r\n"
                          "@PASSWORD=\"NewPass\"\r\n"
                          "@STRING2=\"NEWPASS\"\r\n"
                          "IF(@PASSWORD==@STRING2){\r\nLOG(\"NEW \",@FIRSTNAME)\r\n}\r\n"
                          "IF(@PASSWORD!=\"SECRET\"){\r\nLOG(\"CHANGED\")\r\n}\r\n"
                          "IF(@PASSWORD==\"\"){\r\nLOG(\"NONE\")\r\n}\r\n"
                          "LOG(@LEVEL)\r\n"),
                    {"7"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string log = slurp(at("JOB.LOG"));
  EXPECT_EQ(log, "OLD U7\r\nNEW U7\r\nCHANGED\r\n10\r\n");
  // Both spellings of the new password and the old one are looked for in standard output, standard
  // error and the log.
  for (const std::string& text : {r.out, r.err, log}) {
    EXPECT_EQ(text.find("NEWPASS"), std::string::npos);
    EXPECT_EQ(text.find("NewPass"), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
  }
  const user_rec u = user(7);
  EXPECT_TRUE(pw_is_hashed(u.PASSWORD));
  EXPECT_EQ(verify_pw(u.PASSWORD, "newpass", 4242), pw_check::MATCH);
  // The neighbouring record still accepts the old password, so only the chosen user's was
  // replaced.
  EXPECT_EQ(verify_pw(user(8).PASSWORD, "secret", 4242), pw_check::MATCH);
}

TEST_F(Offline, UsageRecordsGiveTheSessionsLength) {
  {
    RecordFile<usage_rec> f;
    ASSERT_EQ(f.open(at("usechart.dat"), "USAGE"), 0u);
    usage_rec u{};
    (void)set_field_text(u.STARTDATE, "12/31/2025");
    (void)set_field_text(u.STOPDATE, "01/01/2026");
    // The session crosses midnight, from 23:00 to 01:00. The times alone give 3600 - 82800 =
    // -79200 seconds; the day between the dates adds 86400, which makes the 7200 expected in the
    // log.
    u.STARTTIME = 23 * 3600;
    u.STOPTIME = 3600;
    u.BAUDRATE = -14400;
    // The script does not assign this field; it is read back at the end to show that writing the
    // record keeps it.
    u.FILES_UL = 2;
    ASSERT_EQ(f.write(0, u), 0u);
  }
  RunResult r = run(block("USECHART", "LOG(@TTLTIME,\" \",@BAUDRATE)\r\n@IDNUM=25\r\n@MSGS_WRITTEN=3\r\n"
                                      "IF(@IDNUM==25){\r\nLOG(@IDNUM)\r\n}\r\n"),
                    {});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(at("JOB.LOG")), "7200 -14400\r\n25\r\n");
  RecordFile<usage_rec> f;
  usage_rec u{};
  ASSERT_EQ(f.open(at("usechart.dat"), "USAGE"), 0u);
  ASSERT_EQ(f.read(0, u), 0u);
  EXPECT_EQ(+u.IDNUM, 25);
  EXPECT_EQ(+u.MSGS_WRITTEN, 3);
  EXPECT_EQ(+u.FILES_UL, 2);
}

// Two files, one open and one with a password, then two jobs, one running and one done. In each
// pair the script's conditions pick different records, so a change made to the wrong one shows.
TEST_F(Offline, FileAndJobRecordsAreReadAndChanged) {
  {
    RecordFile<file_rec> f;
    ASSERT_EQ(f.open(at("file.dat"), "FILE"), 0u);
    file_rec a{}, b{};
    (void)set_field_text(a.NAME, "OPEN.ZIP");
    a.WHO = -1;
    a.AREA = 'A';
    (void)set_field_text(b.NAME, "SHUT.ZIP");
    (void)set_field_text(b.PASSWORD, "DLPASS");
    b.PRIVATE = 1;
    b.DESFILE = 1;
    b.WHO = 12;
    b.AREA = 'A';
    ASSERT_EQ(f.write(0, a), 0u);
    ASSERT_EQ(f.write(1, b), 0u);
  }
  RunResult r = run(block("FILE", "IF(@PASSWORD==\"\"){\r\n@EXPDATE=@TODAY+30\r\n@AREA='D'\r\n}\r\n"
                                  "LOG(@NAME,\" \",@PASSWORD,\" \",@WHO,\" \",@DESFILE,\" \",@AREA,\" \",@EXPDATE)\r\n"),
                    {});
  ASSERT_EQ(r.code, 0) << r.err;
  // Both passwords appear as the same eight stars, even the empty one, so the log does not tell
  // which file has one. SHUT.ZIP fails the IF, keeps area A and has no expiry date, hence the
  // blank before its line end.
  EXPECT_EQ(slurp(at("JOB.LOG")), "OPEN.ZIP ******** -1 FALSE D " + today_text(30) +
                                      "\r\nSHUT.ZIP ******** 12 TRUE A \r\n");
  {
    RecordFile<file_rec> f;
    file_rec b{};
    ASSERT_EQ(f.open(at("file.dat"), "FILE"), 0u);
    ASSERT_EQ(f.read(1, b), 0u);
    EXPECT_STREQ(b.PASSWORD, "DLPASS");
    EXPECT_EQ(b.EXPDATE[0], '\0');
  }

  // A running job whose PID is a live process: shown as stored, and the
  // process goes on.
  platform::testing::Child sleeper({"/bin/sleep", "30"});
  ASSERT_GT(sleeper.pid, 0);
  {
    RecordFile<rje_rec> f;
    ASSERT_EQ(f.open(at("rje.dat"), "RJE"), 0u);
    rje_rec job{}, done{};
    (void)set_field_text(job.NAME, "RUNNING");
    (void)set_field_text(job.STARTDATE, "01/02/2026");
    // The field takes the low 16 bits of the process number: 70000 would be stored as 4464. The
    // expected values below use the same cast.
    job.PID = std::uint16_t(sleeper.pid);
    // A script reads this field as an unsigned 16-bit number, so -1 is logged as 65535.
    job.COMPLETIONCODE = -1;
    (void)set_field_text(done.NAME, "DONE");
    (void)set_field_text(done.STOPDATE, "01/03/2026");
    // A nonzero STATUS keeps this job out of the first IF, so it is not logged and gets no expiry
    // date. Its STOPDATE lets it into the second IF, which the running job fails because its own
    // is empty.
    done.STATUS = 1;
    done.RECNUM = 1;
    ASSERT_EQ(f.write(0, job), 0u);
    ASSERT_EQ(f.write(1, done), 0u);
  }
  r = run(block("RJE", "IF(@STATUS==FALSE){\r\nLOG(@NAME,\" \",@PID,\" \",@COMPLETIONCODE,\" \",@STARTDATE)\r\n"
                       "@EXPDATE=@TODAY+7\r\n}\r\nIF(@STOPDATE!=\"\"){\r\n@STOPDATE=@TODAY\r\n}\r\n"),
          {});
  ASSERT_EQ(r.code, 0) << r.err;
  // The lines of the FILE run are gone: a new run starts the log afresh.
  EXPECT_EQ(slurp(at("JOB.LOG")), "RUNNING " + std::to_string(std::uint16_t(sleeper.pid)) + " 65535 01/02/2026\r\n");
  RecordFile<rje_rec> f;
  rje_rec run_rec{}, done_rec{};
  ASSERT_EQ(f.open(at("rje.dat"), "RJE"), 0u);
  ASSERT_EQ(f.read(0, run_rec), 0u);
  ASSERT_EQ(f.read(1, done_rec), 0u);
  EXPECT_EQ(std::string(run_rec.EXPDATE), today_text(7));
  EXPECT_EQ(+run_rec.PID, +std::uint16_t(sleeper.pid));
  EXPECT_EQ(std::string(done_rec.STOPDATE), today_text());
  EXPECT_EQ(done_rec.EXPDATE[0], '\0');
  EXPECT_EQ(sleeper.wait(0), -1);  // still running
}

// The new name moves user 5 from initial J to S. His record and his user.key entry take the new
// name, while the J file still lists him as JONES and the S file gains nothing.
TEST_F(Offline, ALastNameChangeWarnsAndLeavesTheKeyFilesForKeysplit) {
  ASSERT_NO_FATAL_FAILURE(users());
  const std::vector<std::string> before = user_files();
  // User 5 is a JONES: the S file lacks him and is searched, not changed.
  RunResult r = run(block("USER", "@LASTNAME=\"SMYTHE\"\r\n"), {"5"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string warning = "*** WARNING!! Change of LASTNAME! Shut Down your BBS and run KEYSPLIT.EXE ***";
  EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
  // The log is searched rather than compared whole, as only the presence of the warning matters
  // here.
  EXPECT_NE(slurp(at("JOB.LOG")).find(warning), std::string::npos);
  EXPECT_STREQ(user(5).LASTNAME, "SMYTHE");
  RecordFile<user_key> keys;
  user_key k{};
  ASSERT_EQ(keys.open(at("user.key"), "KEY"), 0u);
  ASSERT_EQ(keys.read(5, k), 0u);
  EXPECT_STREQ(k.LASTNAME, "SMYTHE");
  EXPECT_EQ(+k.RECNUM, 5);
  const std::vector<std::string> after = user_files();
  EXPECT_TRUE(outside(after[1], 5, USER_KEY_SIZE) == outside(before[1], 5, USER_KEY_SIZE));
  EXPECT_TRUE(after[2] == before[2]);
  EXPECT_TRUE(after[3] == before[3]);
}
