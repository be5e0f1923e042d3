// rjewatch: its node and flag directory from its arguments, the records
// it completes for the jobs posted to it, one monitor per node, the stop
// flag, and its idleness between polls.
#include "tools/rjewatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/record_file.h"
#include "common/rje_jobs.h"
#include "common/text.h"
#include "platform/process.h"
#include "platform/segment.h"
#include "tools/tool_test_support.h"

using platform::testing::TempRuntime;
using platform::testing::wait_until;
using tools::testing::run_tool;

namespace {

TEST(Rjewatch, NodeAndFlagDirectoryFromTheArguments) {
  struct {
    const char* mailbox;
    unsigned node;
  } nodes[] = {{"\\SHAREMEM\\RJEWATCH.3", 3}, {"\\SHAREMEM\\RJEWATCH.17", 17}, {"\\SHAREMEM\\RJEWATCH", 0}};
  for (const auto& c : nodes) EXPECT_EQ(tools::rjewatch_node(c.mailbox), c.node) << c.mailbox;
  struct {
    const char* path;
    const char* dir;
  } dirs[] = {{"C:\\BBS\\RJE.DAT", "C:\\BBS\\"}, {"/srv/bbs/rje.dat", "/srv/bbs/"}, {"C:\\BBS/rje.dat", "C:\\BBS/"},
              {"rje.dat", ""}};
  for (const auto& c : dirs) EXPECT_EQ(tools::rjewatch_flag_dir(c.path), c.dir) << c.path;
}

TEST(Rjewatch, RefusesWithoutArgumentsOrDatabase) {
  TempRuntime tmp;
  auto r = run_tool("rjewatch", {}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("RJEWATCH version 6.00D2"), std::string::npos);
  r = run_tool("rjewatch", {"\\SHAREMEM\\RJEWATCH.1", tmp / "none.dat"}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error opening RJE database \"" + tmp / "none.dat" + "\""), std::string::npos) << r.out;
}

std::uint64_t cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string f;
  std::uint64_t utime = 0, stime = 0;
  for (int field = 3; rest >> f; ++field) {
    if (field == 14) utime = std::stoull(f);
    if (field == 15) stime = std::stoull(f);
  }
  return utime + stime;
}

TEST(Rjewatch, CompletesPostedJobsOneMonitorPerNodeIdleBetweenPollsStopsOnItsFlag) {
  TempRuntime tmp;
  const std::string dat = tmp / "rje.dat", box = "\\SHAREMEM\\RJEWATCH.4";
  RecordFile<rje_rec> db;
  ASSERT_EQ(db.open(dat, "RJE"), 0);
  const platform::DateTime now = platform::now_local();
  rje_rec rec{};
  set_field_text(rec.STARTDATE, rje_date(now));
  rec.STARTTIME = rje_seconds_of_day(now);
  rec.COMPLETIONCODE = -1;
  std::uint32_t n = 0;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(db.append(rec, n), 0);
  ASSERT_EQ(n, 1u);

  platform::ProcessOptions how;
  how.cwd = tmp.path;
  how.die_with_parent = true;
  how.inherit_std = false;
  pid_t watch = 0;
  ASSERT_EQ(platform::run_async({platform::testing::program_path("rjewatch"), box, dat}, how, watch), 0);
  ASSERT_TRUE(wait_until([&] { return rjewatch_alive(4); }, 30000));
  platform::Segment seg;
  ASSERT_TRUE(wait_until([&] { return platform::Segment::attach(box, seg) == 0; }, 5000));
  rje_mailbox* m = seg.as<rje_mailbox>();
  ASSERT_NE(m, nullptr);

  // A job of record 1 that ends after a second; a post for a record
  // rje.dat does not hold frees its slot without a write.
  pid_t job = 0;
  ASSERT_EQ(platform::run_async({"/bin/sleep", "1"}, {}, job), 0);
  ASSERT_TRUE(post_job(*m, 1, {job, platform::process_start_time(job)}));
  ASSERT_TRUE(wait_until([&] { return mailbox_post(*m) == 0; }, 5000));
  pid_t other = 0;
  ASSERT_EQ(platform::run_async({"/bin/true"}, {}, other), 0);
  ASSERT_TRUE(post_job(*m, 7, {other, platform::process_start_time(other) | 1}));
  int code = 0;
  ASSERT_EQ(platform::wait_process(other, 5000, code), 0);
  ASSERT_EQ(platform::wait_process(job, 5000, code), 0);
  rje_rec r{};
  ASSERT_TRUE(wait_until([&] { return db.read(1, r) == 0 && r.STATUS == 1; }, 5000));
  EXPECT_STREQ(r.STOPDATE, rje_date(platform::now_local()).c_str());
  EXPECT_NEAR(r.SECONDS, 1, 1);
  EXPECT_EQ(+r.COMPLETIONCODE, -1);
  ASSERT_EQ(db.read(0, r), 0);
  EXPECT_EQ(+r.STATUS, 0);  // never posted: untouched
  EXPECT_EQ(db.count(), 2u);

  // A second monitor of the node ends at once.
  auto second = run_tool("rjewatch", {box, dat}, tmp.path);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.out.find("Error - can't allocate shared segment '" + box + "'"), std::string::npos) << second.out;

  // Idle: it sleeps between its polls.
  const std::uint64_t before = cpu_ticks(watch);
  platform::sleep_ms(1000);
  EXPECT_LE(cpu_ticks(watch) - before, 50u);  // a busy poll takes ~100

  // The flag of its node, in the directory of a "/" path, ends it with 1.
  std::ofstream(tmp / "rjestop.4") << ' ';
  ASSERT_EQ(platform::wait_process(watch, 30000, code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(rjewatch_alive(4));
}

}  // namespace
