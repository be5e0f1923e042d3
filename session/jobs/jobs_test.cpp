// The session's job thread and the end of the session: once the end has
// stopped the job threads (before it closes the session's handles) rjemon
// neither completes a record in rje.dat nor goes on running.
#include "session/jobs/jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/rje_rec.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "session/core/startup.h"
#include "session/messages/console_fixture.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::wait_until;

class JobThread : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_jobs();
    set_config_text(cfg.SESSION_DIR, tmp / "data");
    fs::create_directories(tmp / "data");
    go_online();
    ASSERT_EQ(bases().rjedb.open(tmp / "data/rje.dat", "RJE"), 0);
    rje_rec r{};
    set_field_text(r.STARTDATE, "01/01/2020");
    std::uint32_t n = 0;
    ASSERT_EQ(bases().rjedb.append(r, n), 0);
    // A job that has ended: a process of ours, reaped.
    platform::ProcessOptions how;
    how.inherit_std = false;
    ASSERT_EQ(platform::run_async({"/bin/true"}, how, ended.pid), 0);
    ended.start = platform::process_start_time(ended.pid);
    int code = 0;
    ASSERT_EQ(platform::wait_process(ended.pid, 5000, code), 0);
    if (ended.start == 0) ended.start = 1;  // gone before it was looked at
  }
  void TearDown() override {
    session().session_ending = true;
    EXPECT_TRUE(wait_until([] { return !running(); }, 5000));
    reset_jobs();
    reset_session();
  }
  static bool running() {
    std::lock_guard g(jobs().guard);
    return jobs().rjemon_running;
  }
  void start_rjemon() {
    {
      std::lock_guard g(jobs().guard);
      jobs().rjemon_running = true;
    }
    ASSERT_EQ(platform::start_thread([] { rjemon_thread(); }), 0);
  }
  std::uint8_t status() {
    rje_rec r{};
    EXPECT_EQ(bases().rjedb.read(0, r), 0);
    return r.STATUS;
  }
  rje_job_id ended;
};

// Not posted to a monitor: rjemon completes the record itself.
TEST_F(JobThread, RjemonCompletesAnUnpostedJobWhileTheSessionRuns) {
  ASSERT_TRUE(rje_add_job(ended, "C1010000001", 0, false, false));
  ASSERT_NO_FATAL_FAILURE(start_rjemon());
  EXPECT_TRUE(wait_until([&] { return status() == 1; }, 10000));
}

TEST_F(JobThread, OnceTheEndHasStoppedTheJobsRjemonWritesNothingAndEnds) {
  ASSERT_TRUE(rje_add_job(ended, "C1010000001", 0, false, false));
  startup_seams_t seams;
  wire_jobs();
  ASSERT_NE(startup_seams().stop_jobs, seams.stop_jobs) << "the end reaches the job threads";
  startup_seams().stop_jobs();
  ASSERT_NO_FATAL_FAILURE(start_rjemon());
  EXPECT_TRUE(wait_until([] { return !running(); }, 5000));
  EXPECT_EQ(status(), 0);
  EXPECT_FALSE(session().session_ending.load());
}

}  // namespace
