// Remote jobs end to end over the demo's pipe node with the real vsession
// and rjewatch: a job started from the demo's RJELIST, told to the caller
// as started and completed, its record completed by the monitor or, when
// the monitor is gone, by the session; the RJE menu's listing and kill.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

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
  void users() {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", plain), 1u);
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
  EXPECT_EQ(r.USERID, 1);
  EXPECT_EQ(r.PRTYCLASS, 1);
  EXPECT_EQ(r.PRTYLEVEL, 10);
  EXPECT_EQ(r.COMPLETIONCODE, -1);
  EXPECT_EQ(r.PID, std::uint16_t(id.pid & 0xFFFF));
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("Your choice => ", "0\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "q\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
  ASSERT_TRUE(log_off(g));
}

}  // namespace
