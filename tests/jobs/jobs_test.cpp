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

struct Jobs : ::testing::Test {
  DemoSystem d;
  void SetUp() override { ASSERT_TRUE(d.ok()) << d.error(); }
  void TearDown() override {
    // Jobs and monitors of this test end with it.
    for (std::uint32_t n = 0; n < 64; ++n) {
      rje_job_id id;
      if (load_rje_ident((d.bbs / "rje.dat").string(), n, id)) (void)platform::kill_process_as(id.pid, id.start, true);
    }
    for (auto& p : d.processes("rjewatch")) (void)platform::kill_process(p.pid, true);
  }
  void users(void (*ann)(user_rec&) = plain) {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", ann), 1u);
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", plain), 2u);
  }
  void start() { ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d)); }
  std::unique_ptr<PipeCall> call() { return call_pipe_node(d); }
  std::string rje_dat() const { return (d.bbs / "rje.dat").string(); }
  bool record(std::uint32_t n, rje_rec& r) const {
    RecordFile<rje_rec> db;
    return db.open(rje_dat(), "RJE") == 0 && db.read(n, r) == 0;
  }
  // From the main menu to the RJELIST choice N.
  void choose_job(Dialogue& g, const char* n) {
    ASSERT_TRUE(g.step("Main Menu (", "j\r"));
    ASSERT_TRUE(g.step("RJE Menu (", "l\r"));
    ASSERT_TRUE(g.step("Your choice => ", std::string(n) + "\r"));
  }
  void ended() {
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000));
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

TEST_F(Jobs, AfterTheHangUpTheMonitorCompletesTheJobTheNextLogonMarksItsArchiveRjestopEndsTheMonitor) {
  ASSERT_NO_FATAL_FAILURE(users(sysop_level));
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Sysop level: ", "\r"));
    ASSERT_NO_FATAL_FAILURE(choose_job(g, "2"));
    ASSERT_TRUE(g.see(" started >>"));
    ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);  // the caller hangs up
  }
  ASSERT_NO_FATAL_FAILURE(ended());
  rje_rec r{};
  ASSERT_TRUE(record(0, r));
  EXPECT_EQ(+r.STATUS, 0);  // still running after the session
  ASSERT_NO_FATAL_FAILURE(archive_record("U1@0.ZIP"));
  ASSERT_NO_FATAL_FAILURE(archive_record("U1@1.ZIP", "01/01/2020"));  // expired: not marked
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
  ASSERT_TRUE(g.see("U1@0.ZIP"));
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
  ASSERT_NO_FATAL_FAILURE(archive_record("U1@0.ZIP"));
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
  ASSERT_TRUE(g.step("RJE Menu (", "f\r"));
  ASSERT_TRUE(g.see("U1@0.ZIP      CREATED: " + today()));
  ASSERT_TRUE(g.see("1 file listed"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  ASSERT_TRUE(log_off(g));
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
