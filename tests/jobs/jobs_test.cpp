// Remote jobs end to end over the demo's pipe node with the real vsession
// and rjewatch: a job started from the demo's RJELIST, told to the caller
// as started and completed, its record completed by the monitor or, when
// the monitor is gone, by the session; the RJE menu's listing and kill.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/file_rec.h"
#include "common/node_config_io.h"
#include "common/rje_jobs.h"
#include "common/rje_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/process.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using platform::testing::wait_until;

namespace {

void plain(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
}
// A caller with the sysop's level (the file utilities show his marks).
void sysop_level(user_rec& r) {
  plain(r);
  r.LEVEL = 9999;
}

// Fields of /proc/PID/stat after the name: state is field 3.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> out{"", "", ""};
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 2));
  std::string f;
  while (rest >> f) out.push_back(f);
  return out;
}

struct Jobs : PipeNodeTest {
  void TearDown() override {
    // Jobs and monitors of this test end with it.
    for (std::uint32_t n = 0; n < 64; ++n) {
      rje_job_id id;
      if (load_rje_ident((d.bbs / "rje.dat").string(), n, id)) (void)platform::kill_process_as(id.pid, id.start, true);
    }
    for (auto& p : d.processes("rjewatch")) (void)platform::kill_process(p.pid, true);
  }
  void users(void (*ann)(user_rec&) = plain) {
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", plain), 2u);
  }
  std::string rje_dat() const { return (d.bbs / "rje.dat").string(); }
  bool record(std::uint32_t n, rje_rec& r) const {
    RecordFile<rje_rec> db;
    return db.open(rje_dat(), "RJE") == 0 && db.read(n, r) == 0;
  }
  // User 1, at the sysop's level, logged on and in the RJE sysop submenu.
  void sysop_utilities(Dialogue& g) {
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Sysop level: ", "\r"));
    ASSERT_TRUE(g.step("Main Menu (", "j\r"));
    ASSERT_TRUE(g.step("RJE Menu (", "y\r"));
  }
  // From the main menu to the RJELIST choice N.
  void choose_job(Dialogue& g, const char* n) {
    ASSERT_TRUE(g.step("Main Menu (", "j\r"));
    ASSERT_TRUE(g.step("RJE Menu (", "l\r"));
    ASSERT_TRUE(g.step("Your choice => ", std::string(n) + "\r"));
  }
  // The archive rjepack leaves for caller 1 in the RJE area: its record
  // in base 0's file.dat.
  void archive_record(const char* name, const char* expires = "") {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'R';
    r.PRIVATE = 1;
    r.WHO = 1;
    set_field_text(r.NAME, name);
    set_field_text(r.DATE, today());
    set_field_text(r.EXPDATE, expires);
    set_field_text(r.BRIEF, "RJE File for ID /1");
    r.SIZE = 123;
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    std::ofstream(d.work / "files" / "rje" / name) << "x";
  }
  std::string job_name(std::uint32_t n) const {
    rje_rec r{};
    return record(n, r) ? std::string(r.NAME) : "";
  }
  static std::string today() {
    platform::DateTime t = platform::now_local();
    return rje_date(t);
  }
};

TEST_F(Jobs, AJobFromRjelistIsToldStartedAndCompletedAndItsRecordCompleted) {
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(choose_job(g, "1"));
  ASSERT_TRUE(g.see("<< RJE ")) << file_text(d.work / "data" / "logs" / "activity.1");
  ASSERT_TRUE(g.see(" started >>"));
  ASSERT_TRUE(g.see("Press ENTER"));
  const std::int64_t started = platform::monotonic_ms();
  rje_job_id id;
  ASSERT_TRUE(wait_until([&] { return load_rje_ident(rje_dat(), 0, id); }, 5000));
  // The job in its own process group at the idle class, level 10.
  std::vector<std::string> st = stat_fields(id.pid);
  ASSERT_GT(st.size(), 19u);
  EXPECT_EQ(st[5], std::to_string(id.pid));          // process group
  EXPECT_EQ(st[19], std::to_string(19 - 10 * 9 / 31));  // nice of idle 10
  ASSERT_TRUE(g.see(" completed >>", 10000));
  const std::int64_t took = platform::monotonic_ms() - started;
  EXPECT_GE(took, 1500);
  EXPECT_LE(took, 6000);
  rje_rec r{};
  ASSERT_TRUE(wait_until([&] { return record(0, r) && r.STATUS == 1; }, 5000));
  EXPECT_EQ(std::string(r.STOPDATE), today());
  EXPECT_NEAR(r.SECONDS, 3, 1);
  EXPECT_STREQ(r.PGMNAME, "/bin/sleep");
  EXPECT_STREQ(r.PARMS, "3");
  EXPECT_EQ(+r.USERID, 1);
  EXPECT_EQ(+r.PRTYCLASS, 1);
  EXPECT_EQ(+r.PRTYLEVEL, 10);
  EXPECT_EQ(+r.COMPLETIONCODE, -1);
  EXPECT_EQ(+r.PID, std::uint16_t(id.pid & 0xFFFF));
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("Your choice => ", "0\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  ASSERT_TRUE(log_off(g));
}

// The sysop's job that hands its output to the caller with rjepack: it
// waits for the test's word ("go" in the RJE folder, bounded), then packs
// a file it made in its folder for the caller it runs for.
void write_pack_job(const DemoSystem& d) {
  const fs::path job = d.work / "rje" / "pack.sh";
  std::ofstream(job) << "#!/bin/sh\n"
                     << "n=0\n"
                     << "while [ ! -e go ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                     << "echo 'job output' > out.txt\n"
                     << "exec '" << (d.bbs / "rjepack").string() << "' '" << (d.bbs / "TARNINIT.1").string()
                     << "' \"$TARN_CALLER_ID\" 5 out.txt > pack.log 2>&1\n";
  fs::permissions(job, fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(d.work / "rje" / "RJELIST.bbs")
      << " Your choice => @N5 0,2;@B1(N5=1);@B2(N5=2);@B9;\r\n"
      << "@P1 @Z0=\"/bin/sleep\";@Z1=\"10\";@N0=110;@N1=1;@B9;\r\n"
      << "@P2 @Z0=\"C:\\rje\\pack.sh\";@N0=110;@N1=1;@B9;\r\n"
      << "@P9 ";
}

TEST_F(Jobs, AfterTheHangUpTheMonitorCompletesTheJobTheNextLogonMarksItsArchiveRjestopEndsTheMonitor) {
  ASSERT_NO_FATAL_FAILURE(users(sysop_level));
  write_pack_job(d);
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Sysop level: ", "\r"));
    ASSERT_NO_FATAL_FAILURE(choose_job(g, "1"));
    ASSERT_TRUE(g.see(" started >>"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("Your choice => ", "2\r"));
    ASSERT_TRUE(g.see(" started >>"));
    ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);  // the caller hangs up
  }
  ASSERT_NO_FATAL_FAILURE(ended());
  rje_rec r{};
  ASSERT_TRUE(record(0, r));
  EXPECT_EQ(+r.STATUS, 0);  // still running after the session
  ASSERT_TRUE(record(1, r));
  EXPECT_EQ(+r.STATUS, 0);
  ASSERT_NO_FATAL_FAILURE(archive_record("U1@1.ZIP", "01/01/2020"));  // expired: not marked
  std::ofstream(d.work / "rje" / "go") << "";
  ASSERT_TRUE(wait_until([&] { return record(1, r) && r.STATUS == 1; }, 20000))
      << file_text(d.work / "rje" / "pack.log");
  EXPECT_STREQ(r.PGMNAME, "C:\\rje\\pack.sh");
  EXPECT_EQ(std::string(r.STOPDATE), today());
  // rjepack recorded its archive for the caller in the RJE area.
  std::string packed;
  {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    for (std::uint32_t n = 0; n < db.count(); ++n) {
      file_rec f{};
      ASSERT_EQ(db.read(n, f), 0);
      if (f.WHO == 1 && f.AREA == 'R' && std::string(f.EXPDATE) != "01/01/2020") packed = f.NAME;
    }
  }
  ASSERT_FALSE(packed.empty()) << file_text(d.work / "rje" / "pack.log");
  EXPECT_TRUE(fs::exists(d.work / "files" / "rje" / packed)) << packed;
  ASSERT_TRUE(wait_until([&] { return record(0, r) && r.STATUS == 1; }, 20000));
  EXPECT_EQ(std::string(r.STOPDATE), today());
  EXPECT_NEAR(r.SECONDS, 10, 1);

  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Sysop level: ", "\r"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "z\r"));
  ASSERT_TRUE(g.step("? = review/modify list) => ", "?\r"));
  ASSERT_TRUE(g.see(packed));
  ASSERT_TRUE(g.see("Number (1-1) (blank quits) => "));  // the expired one is not marked

  // One monitor per node: a second ends at once.
  auto watchers = d.processes("rjewatch");
  ASSERT_EQ(watchers.size(), 1u);
  platform::ProcessOptions how;
  how.die_with_parent = true;
  how.inherit_std = false;
  pid_t second = 0;
  ASSERT_EQ(platform::run_async({(d.bbs / "rjewatch").string(), "\\SHAREMEM\\RJEWATCH.1", rje_dat()}, how, second), 0);
  int code = 0;
  ASSERT_EQ(platform::wait_process(second, 5000, code), 0);
  EXPECT_EQ(code, 1);
  // rjestop 1 ends the monitor.
  how.cwd = d.bbs.string();
  pid_t stop = 0;
  ASSERT_EQ(platform::run_async({(d.bbs / "rjestop").string(), "1"}, how, stop), 0);
  EXPECT_TRUE(wait_until([&] { return d.processes("rjewatch").empty(); }, 10000));
  (void)platform::kill_process(stop, true);
  (void)platform::wait_process(stop, 5000, code);
}

TEST_F(Jobs, TheRjeMenuListsKillsOnlyTheCallersRunningJobAndListsHisFiles) {
  ASSERT_NO_FATAL_FAILURE(users());
  {  // An earlier, finished job of the caller; it gets the new job's name below.
    RecordFile<rje_rec> db;
    ASSERT_EQ(db.open(rje_dat(), "RJE"), 0);
    rje_rec old{};
    old.STATUS = 1;
    old.USERID = 1;
    set_field_text(old.STARTDATE, "01/01/1999");
    set_field_text(old.STOPDATE, "01/01/1999");
    old.PID = 1;
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(old, n), 0);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_NO_FATAL_FAILURE(choose_job(g, "3"));
    ASSERT_TRUE(g.see(" started >>"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("Your choice => ", "0\r"));
    ASSERT_TRUE(g.step("RJE Menu (", "s\r"));
    ASSERT_TRUE(g.step("Starting Date (MM/DD/YYYY) (blank quits) => ", "01/01/2000\r"));
    ASSERT_TRUE(g.see("  RJE_NAME START_DATE START  STOP_DATE  STOP   TTL_TIME  STATUS C  L "));
    rje_rec r{};
    ASSERT_TRUE(record(1, r));
    ASSERT_TRUE(g.see(str_printf("%-10s %10s %5lu %10s %5lu %10lu running 1 10 ", r.NAME, today().c_str(),
                                 (unsigned long)r.STARTTIME, "", 0ul, 0ul)));
    ASSERT_TRUE(g.see("1 RJE records listed for user /1"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);
  }
  ASSERT_NO_FATAL_FAILURE(ended());
  const std::string name = job_name(1);
  ASSERT_EQ(name.size(), 10u);
  {
    RecordFile<rje_rec> db;
    ASSERT_EQ(db.open(rje_dat(), "RJE"), 0);
    ASSERT_EQ(db.update(0, [&](rje_rec& r) { set_field_text(r.NAME, name); }), 0);
  }
  {  // Another caller may not kill it.
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
    ASSERT_TRUE(g.step("Main Menu (", "j\r"));
    ASSERT_TRUE(g.step("RJE Menu (", "d\r"));
    ASSERT_TRUE(g.step("(blank quits) => ", name + "\r"));
    ASSERT_TRUE(g.see("Sorry, you can only kill RJE jobs Started by You!"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);
  }
  ASSERT_NO_FATAL_FAILURE(ended());
  rje_job_id id;
  ASSERT_TRUE(load_rje_ident(rje_dat(), 1, id));
  EXPECT_TRUE(platform::process_is(id.pid, id.start));
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "j\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", name + "\r"));
  ASSERT_TRUE(g.see("Process \"" + name + "\" Killed."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  rje_rec r{};
  ASSERT_TRUE(wait_until([&] { return record(1, r) && r.STATUS == 1; }, 10000));
  EXPECT_FALSE(platform::process_is(id.pid, id.start));
  // A finished job is never signalled.
  ASSERT_TRUE(g.step("RJE Menu (", "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", name + "\r"));
  ASSERT_TRUE(g.see("Error 303 Killing Process."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // His files, made after his logon marked what there was: F lists and
  // marks them, the expired one too.
  ASSERT_NO_FATAL_FAILURE(archive_record("U1@0.ZIP"));
  ASSERT_NO_FATAL_FAILURE(archive_record("U1@1.ZIP", "01/01/2020"));
  ASSERT_TRUE(g.step("RJE Menu (", "f\r"));
  ASSERT_TRUE(g.see("U1@0.ZIP      CREATED: " + today()));
  ASSERT_TRUE(g.see("U1@1.ZIP      CREATED: " + today() + "  EXPIRES: 01/01/2020"));
  ASSERT_TRUE(g.see("2 files listed (1 file expired)"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "q\r"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  ASSERT_TRUE(g.step("Do you wish to view or modify them? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see("U1@0.ZIP"));
  ASSERT_TRUE(g.see("U1@1.ZIP"));
  ASSERT_TRUE(g.see("Number (1-2) (blank quits) => "));
}

// A job record as the session writes it, appended to rje.dat.
struct job_row {
  const char* name;
  std::int32_t user;
  const char* start_date;
  std::uint8_t status;
  std::uint16_t pid = 0;
  std::uint8_t deleted = 0;
};

// The rows written to rje.dat in order; each job's PARMS is its number.
template <std::size_t N>
void write_jobs(const std::string& path, const job_row (&rows)[N]) {
  RecordFile<rje_rec> db;
  ASSERT_EQ(db.open(path, "RJE"), 0);
  std::uint32_t k = 0;
  for (const job_row& j : rows) {
    rje_rec r{};
    set_field_text(r.NAME, j.name);
    set_field_text(r.STARTDATE, j.start_date);
    if (j.status) set_field_text(r.STOPDATE, j.start_date);
    set_field_text(r.PGMNAME, "/bin/sleep");
    set_field_text(r.PARMS, str_printf("%u", k));
    r.USERID = j.user;
    r.STATUS = j.status;
    r.DELETED = j.deleted;
    r.STARTTIME = 100;
    r.STOPTIME = j.status ? 105 : 0;
    r.SECONDS = j.status ? 5 : 0;
    r.PRTYCLASS = 2;
    r.PRTYLEVEL = 5;
    r.COMPLETIONCODE = -1;
    r.PID = j.pid;
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    ++k;
  }
}

// A process of the test's that stands for a running job (in a group of
// its own, as jobs are), and the identity rje.pid keeps of it.
rje_job_id job_process() {
  platform::ProcessOptions how;
  how.die_with_parent = true;
  how.inherit_std = false;
  how.new_group = true;
  rje_job_id id;
  EXPECT_EQ(platform::run_async({"/bin/sleep", "60"}, how, id.pid), 0);
  EXPECT_TRUE(wait_until([&] { return (id.start = platform::process_start_time(id.pid)) != 0; }, 5000));
  return id;
}

// The sysop's submenu: jobs of one user with their program lines from a
// starting date, the running jobs of every user, the jobs of one day;
// the sysop kills another caller's running job, never a process whose id
// the record no longer names.
TEST_F(Jobs, TheSysopListsAnyUsersJobsTheRunningOnesAndOneDaysAndKillsAnyRunningJob) {
  ASSERT_NO_FATAL_FAILURE(users(sysop_level));
  const rje_job_id bobs = job_process(), other = job_process();
  const std::uint16_t bobs_pid = std::uint16_t(bobs.pid & 0xFFFF), other_pid = std::uint16_t(other.pid & 0xFFFF);
  const job_row rows[] = {
      {"20E0A00100", 2, "02/14/1990", 1, 77},         // 0: done, the day before the starting date
      {"1140B00200", 2, "01/20/1991", 0, bobs_pid},   // 1: running
      {"1140B00300", 1, "01/20/1991", 1, 99},         // 2: the sysop's own, done
      {"1140B00400", 2, "01/20/1991", 0, 55, 1},      // 3: deleted
      {"1140B00500", 2, "01/21/1991", 0, other_pid},  // 4: running, its process id reused
  };
  ASSERT_NO_FATAL_FAILURE(write_jobs(rje_dat(), rows));
  ASSERT_TRUE(save_rje_ident(rje_dat(), 1, bobs));
  ASSERT_TRUE(save_rje_ident(rje_dat(), 4, rje_job_id{other.pid, other.start + 1}));
  auto row = [&](const job_row& j, std::int32_t column) {
    return str_printf("%-10s %10s %5lu %10s %5lu %10lu %s %u %02u %u", j.name, j.start_date, 100ul,
                      j.status ? j.start_date : "", j.status ? 105ul : 0ul, (unsigned long)column,
                      j.status ? "   done" : "running", 2u, 5u, unsigned(j.pid));
  };
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(sysop_utilities(g));
  ASSERT_TRUE(g.see("RJE Sysop Utilities Submenu"));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "1\r"));
  ASSERT_TRUE(g.step("Enter User ID to use => ", "x\r"));
  ASSERT_TRUE(g.see("Invalid UserID"));
  ASSERT_TRUE(g.step("Enter User ID to use => ", "/2\r"));
  ASSERT_TRUE(g.step("Starting Date (MM/DD/YYYY) (blank quits) => ", "2/31/1990\r"));
  ASSERT_TRUE(g.see("Invalid Date Entered!"));
  ASSERT_TRUE(g.step("Starting Date (MM/DD/YYYY) (blank quits) => ", "2/15/1990\r"));
  ASSERT_TRUE(g.see("  RJE_NAME START_DATE START  STOP_DATE  STOP   TTL_TIME  STATUS C  L PID"));
  ASSERT_TRUE(g.see(row(rows[1], 0) + "\r"));
  ASSERT_TRUE(g.see("  PGM: \"/bin/sleep\"\r"));
  ASSERT_TRUE(g.see("PARMS: \"1\"\r"));
  ASSERT_TRUE(g.see(row(rows[4], 0) + "\r"));
  ASSERT_TRUE(g.see("PARMS: \"4\"\r"));
  ASSERT_TRUE(g.see(" 2 RJE records listed"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "3\r"));
  ASSERT_TRUE(g.see("  RJE_NAME START_DATE START  STOP_DATE  STOP   USER_ID   STATUS C  L PID"));
  ASSERT_TRUE(g.see(row(rows[1], 2) + "\r"));
  ASSERT_TRUE(g.see(row(rows[4], 2) + "\r"));
  ASSERT_TRUE(g.see(" 2 RJE records listed"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "4\r"));
  ASSERT_TRUE(g.step(" Enter Date (MM/DD/YYYY) (blank quits) => ", "13/01/1991\r"));
  ASSERT_TRUE(g.see("Invalid Date\r"));
  ASSERT_TRUE(g.step(" Enter Date (MM/DD/YYYY) (blank quits) => ", "1/20/1991\r"));
  ASSERT_TRUE(g.see(row(rows[1], 2) + "\r"));
  ASSERT_TRUE(g.see(row(rows[2], 1) + "\r"));
  ASSERT_TRUE(g.see(" 2 RJE records listed"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "q\r"));
  // Another caller's job: the sysop may kill it.
  ASSERT_TRUE(g.step("RJE Menu (", "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", std::string(rows[1].name) + "\r"));
  ASSERT_TRUE(g.see("Process \"" + std::string(rows[1].name) + "\" Killed."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  int code = 0;
  EXPECT_EQ(platform::wait_process(bobs.pid, 5000, code), 0);
  // A process that is not the one the record started: left alone.
  ASSERT_TRUE(g.step("RJE Menu (", "d\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", std::string(rows[4].name) + "\r"));
  ASSERT_TRUE(g.see("Error 303 Killing Process."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_TRUE(platform::process_is(other.pid, other.start));
  (void)platform::kill_process(other.pid, true);
  (void)platform::wait_process(other.pid, 5000, code);
  // The full list's output: no deleted record, nothing of another day.
  const std::string out = c->caller.output();
  EXPECT_EQ(out.find(rows[3].name), std::string::npos);
  EXPECT_EQ(out.find(rows[0].name), std::string::npos);
  ASSERT_TRUE(g.step("RJE Menu (", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  ASSERT_TRUE(log_off(g));
}

// The sysop's menu screen in place of the built-in menu text, and a job
// started from a display file (E1): the one job its variables name, with
// no RJELIST and no Enter prompt, told started and completed.
TEST_F(Jobs, TheRjeMenuShowsTheSysopsScreenAndADisplayFileStartsAJob) {
  ASSERT_NO_FATAL_FAILURE(users(sysop_level));
  fs::create_directories(d.work / "text" / "menus");
  std::ofstream(d.work / "text" / "menus" / "rjemenu.bbs") << "\r\n Our own job menu\r\n";
  fs::create_symlink("/bin/sleep", d.work / "rje" / "nap");
  std::ofstream(d.work / "text" / "display" / "RJEOPT1.bbs")
      << "@Z0=\"C:\\rje\\nap\";@Z1=\"2\";@N0=105;@N1=1;@E1; After the job\r\n";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Sysop level: ", "\r"));
  ASSERT_TRUE(g.step("Main Menu (", "j\r"));
  ASSERT_TRUE(g.see("Our own job menu"));
  ASSERT_TRUE(g.step("RJE Menu (Q,S,L,D,F,Y,H,G,1,2) => ", "1\r"));
  ASSERT_TRUE(g.see(" started >>"));
  ASSERT_TRUE(g.see("After the job"));
  ASSERT_TRUE(g.see("Our own job menu"));
  ASSERT_TRUE(g.see("RJE Menu ("));
  ASSERT_TRUE(g.see(" completed >>", 10000));
  rje_rec r{};
  ASSERT_TRUE(wait_until([&] { return record(0, r) && r.STATUS == 1; }, 5000));
  EXPECT_STREQ(r.PGMNAME, "C:\\rje\\nap");
  EXPECT_STREQ(r.PARMS, "2");
  EXPECT_EQ(+r.PRTYCLASS, 1);
  EXPECT_EQ(+r.PRTYLEVEL, 5);
  const std::string out = c->caller.output();
  EXPECT_EQ(out.find("Job status"), std::string::npos) << "the built-in menu text";
  EXPECT_EQ(out.find("Wait 3 seconds"), std::string::npos) << "RJELIST";
  ASSERT_EQ(c->caller.type("q\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.see("Main Menu ("));
  ASSERT_TRUE(log_off(g));
}

// The job table holds 30 jobs: a 31st runs and is recorded (and its
// monitor completes it) but the session tells nothing of its end.
TEST_F(Jobs, AThirtyFirstRunningJobRunsAndIsRecordedButIsNotToldCompleted) {
  ASSERT_NO_FATAL_FAILURE(users());
  std::ofstream(d.work / "rje" / "RJELIST.bbs")
      << " Your choice => @N5 0,2;@B1(N5=1);@B2(N5=2);@B9;\r\n"
      << "@P1 @Z0=\"/bin/sleep\";@Z1=\"120\";@N0=110;@N1=1;@B9;\r\n"
      << "@P2 @Z0=\"/bin/sleep\";@Z1=\"1\";@N0=110;@N1=1;@B9;\r\n"
      << "@P9 ";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "j\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "l\r"));
  for (int k = 0; k < 30; ++k) {
    ASSERT_TRUE(g.step("Your choice => ", "1\r")) << k;
    ASSERT_TRUE(g.see(" started >>"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
  }
  // A name of its own: a second later than the 30th.
  rje_rec r{};
  ASSERT_TRUE(record(29, r));
  const std::int32_t last = r.STARTTIME;
  ASSERT_TRUE(wait_until([&] { return rje_seconds_of_day(platform::now_local()) != last; }, 5000));
  ASSERT_TRUE(g.step("Your choice => ", "2\r"));
  ASSERT_TRUE(g.see(" started >>"));
  ASSERT_TRUE(g.see("Press ENTER"));
  ASSERT_TRUE(record(30, r));
  const std::string name31 = r.NAME;
  EXPECT_EQ(std::string(r.PARMS), "1");
  ASSERT_TRUE(wait_until([&] { return record(30, r) && r.STATUS == 1; }, 10000));
  // Two of the 30 end, the last slot's first: once the first slot's
  // notice follows, rjemon has been round every slot since the 31st ended.
  auto count_completed = [&] {
    const std::string out = c->caller.output();
    int n = 0;
    for (std::size_t at = out.find(" completed >>"); at != std::string::npos; at = out.find(" completed >>", at + 1)) ++n;
    return n;
  };
  for (std::uint32_t n : {29u, 0u}) {
    rje_job_id id;
    ASSERT_TRUE(load_rje_ident(rje_dat(), n, id));
    const int before = count_completed();
    ASSERT_EQ(platform::kill_process_as(id.pid, id.start, true), 0);
    ASSERT_TRUE(wait_until([&] { return count_completed() == before + 1; }, 15000)) << n;
  }
  EXPECT_EQ(c->caller.output().find("<< RJE " + name31 + " completed >>"), std::string::npos);
  EXPECT_EQ(count_completed(), 2);
  ASSERT_TRUE(wait_until([&] { return record(0, r) && r.STATUS == 1; }, 10000));
}

// A sysop who writes dates day first: the questions ask for his form,
// his answers are read in it and the rows show it.
TEST_F(Jobs, TheSysopsListingsTakeAndShowDatesDayFirst) {
  ASSERT_NO_FATAL_FAILURE(users([](user_rec& r) {
    sysop_level(r);
    r.DATEFORMAT = 'E';
  }));
  const job_row rows[] = {
      {"1140B00200", 2, "01/20/1991", 1, 7},
      {"1150B00300", 2, "01/21/1991", 1, 8},
  };
  ASSERT_NO_FATAL_FAILURE(write_jobs(rje_dat(), rows));
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(sysop_utilities(g));
  ASSERT_TRUE(g.see("4 - List all jobs run on DD.MM.YYYY"));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "4\r"));
  ASSERT_TRUE(g.step(" Enter Date (DD.MM.YYYY) (blank quits) => ", "21.01.1991\r"));
  ASSERT_TRUE(g.see("1150B00300 21.01.1991   100 21.01.1991   105          2    done 2 05 8\r"));
  ASSERT_TRUE(g.see(" 1 RJE records listed"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "1\r"));
  ASSERT_TRUE(g.step("Enter User ID to use => ", "2\r"));
  ASSERT_TRUE(g.step("Starting Date (DD.MM.YYYY) (blank quits) => ", "21.01.1991\r"));
  ASSERT_TRUE(g.see("1150B00300 21.01.1991   100 21.01.1991   105          5    done 2 05 8\r"));
  ASSERT_TRUE(g.see(" 1 RJE records listed"));
  EXPECT_EQ(c->caller.output().find("20.01.1991"), std::string::npos);
}

// The extended listing counts its header and each job's program lines
// for the More prompt: a page of 12 lines holds the header and two jobs.
TEST_F(Jobs, TheSysopsExtendedListingPausesByTheLinesItShows) {
  node_config n;
  ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), n).ok());
  static int page;
  page = 12 - n.MORE_ADJUST;
  ASSERT_NO_FATAL_FAILURE(users([](user_rec& r) {
    sysop_level(r);
    r.LINES_PAGE = std::uint8_t(page);
  }));
  const job_row rows[] = {
      {"1140B00200", 2, "01/20/1991", 1, 7},
      {"1140B00300", 2, "01/20/1991", 1, 8},
      {"1140B00400", 2, "01/20/1991", 1, 9},
      {"1140B00500", 2, "01/20/1991", 1, 10},
  };
  ASSERT_NO_FATAL_FAILURE(write_jobs(rje_dat(), rows));
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(sysop_utilities(g));
  ASSERT_TRUE(g.step("Enter Choice (1,2,3,4,Q) => ", "1\r"));
  ASSERT_TRUE(g.step("Enter User ID to use => ", "2\r"));
  ASSERT_TRUE(g.step("Starting Date (MM/DD/YYYY) (blank quits) => ", "01/01/1991\r"));
  ASSERT_TRUE(g.see("PARMS: \"1\""));
  ASSERT_TRUE(g.see("- - - More - - - (C)ontinue, [S]top, [N]onstop => "));
  EXPECT_EQ(c->caller.output().find("1140B00400"), std::string::npos) << "the third job came before the prompt";
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.see("PARMS: \"3\""));
  ASSERT_TRUE(g.see(" 4 RJE records listed"));
}

// RJELIST may fill the program and its arguments from what the caller
// types: only a program the sysop lists starts, and a text too long for
// the record is refused, not cut.
TEST_F(Jobs, CallerTextStartsOnlyAListedProgramAndNoTextIsCut) {
  ASSERT_NO_FATAL_FAILURE(users());
  const fs::path list = d.work / "rje" / "RJELIST.bbs";
  std::ofstream(list) << " Program => @Z0 40;@N1=1;";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "j\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "l\r"));
  ASSERT_TRUE(g.step("Program => ", "/bin/touch\r"));
  ASSERT_TRUE(g.see("Press ENTER"));
  std::ofstream(list) << "@Z0=\"/bin/sleep\";@N1=1; Seconds => @Z1 125;";
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  const std::string long_parms = "1" + std::string(119, ' ') + "1";
  ASSERT_TRUE(g.step("Seconds => ", long_parms.substr(0, 113) + "\r"));
  ASSERT_TRUE(g.see("Press ENTER"));
  RecordFile<rje_rec> db;
  ASSERT_EQ(db.open(rje_dat(), "RJE"), 0);
  EXPECT_EQ(db.count(), 0u);
  const std::string log = file_text(d.work / "data" / "logs" / "activity.1");
  EXPECT_NE(log.find("RJE refused: \"/bin/touch\" is not a program the sysop lists"), std::string::npos) << log;
  EXPECT_NE(log.find("RJE refused: program or arguments longer than 111 characters"), std::string::npos) << log;
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("Seconds => ", "1\r"));
  ASSERT_TRUE(g.see(" started >>"));
  ASSERT_TRUE(wait_until([&] { return db.count() == 1; }, 5000));
  rje_rec r{};
  ASSERT_TRUE(record(0, r));
  EXPECT_STREQ(r.PARMS, "1");
  // Shell text in the arguments stays words of the program's (and the
  // job, ended before it could be watched, is still completed).
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Seconds => ", "1;touch pwned;$(touch pwned2)\r"));
  ASSERT_TRUE(g.see(" started >>"));
  ASSERT_TRUE(wait_until([&] { return record(1, r) && r.STATUS == 1; }, 10000));
  EXPECT_STREQ(r.PARMS, "1;touch pwned;$(touch pwned2)");
  for (const char* f : {"pwned", "pwned2"}) {
    EXPECT_FALSE(fs::exists(d.work / "rje" / f)) << f;
    EXPECT_FALSE(fs::exists(d.bbs / f)) << f;
  }
}

// The sysop's submenu asks for the sysop's level itself, whatever level
// the menu gives its item.
TEST_F(Jobs, TheSysopSubmenuRefusesACallerBelowTheSysopsLevel) {
  ASSERT_NO_FATAL_FAILURE(users());
  node_config n;
  ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), n).ok());
  n.RJEMENU_LVL[rjemenu::SYSOP] = 10;
  ASSERT_EQ(save_node_config((d.bbs / "TARNINIT.1").string(), n), platform::NO_ERROR);
  {
    RecordFile<rje_rec> db;
    ASSERT_EQ(db.open(rje_dat(), "RJE"), 0);
    rje_rec r{};
    r.USERID = 2;
    std::uint32_t at = 0;
    ASSERT_EQ(db.append(r, at), 0);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "j\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "y\r"));
  ASSERT_TRUE(g.see("Sorry, that option is not available to level 10 users!"));
  ASSERT_TRUE(g.see("RJE Menu ("));
  EXPECT_EQ(c->caller.output().find("RJE Sysop Utilities Submenu"), std::string::npos);
}

TEST_F(Jobs, WithTheMonitorKilledTheSessionCompletesItsJob) {
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(choose_job(g, "1"));
  ASSERT_TRUE(g.see(" started >>"));
  auto watchers = d.processes("rjewatch");
  ASSERT_EQ(watchers.size(), 1u);
  ASSERT_EQ(platform::kill_process(watchers[0].pid, true), 0);
  ASSERT_TRUE(wait_until([&] { return !rjewatch_alive(1); }, 5000));
  ASSERT_TRUE(g.see(" completed >>", 10000));
  rje_rec r{};
  ASSERT_TRUE(wait_until([&] { return record(0, r) && r.STATUS == 1; }, 5000));
  EXPECT_EQ(std::string(r.STOPDATE), today());
  EXPECT_NEAR(r.SECONDS, 3, 1);
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("Your choice => ", "0\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  ASSERT_TRUE(log_off(g));
}

}  // namespace
