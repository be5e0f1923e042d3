// The supervisor run in this process on the demo installation, so that a
// test can mark a node for going out of service while its caller is on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "supervisor/node_loop.h"
#include "supervisor/node_table.h"
#include "supervisor/session_control.h"
#include "supervisor/session_writeback.h"
#include "supervisor/startup.h"
#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

// tarn's start-up and node loop on a thread of their own, from the
// installation's program directory.
struct InProcessTarn {
  fs::path home = fs::current_path();
  std::thread loop;
  std::atomic<bool> quit{false};
  std::atomic<bool> deactivate_node1{false};  // taken over by the loop

  explicit InProcessTarn(const DemoSystem& d) {
    reset_tarn();
    fs::current_path(d.bbs);
    alloc_node_segs();
    init_node_configs();
    wire_session_host();
    load_node_configs();
    build_start_data();
    loop = std::thread([this] {
      node_loop_start();
      while (!quit.load())
        for (int i = 0; i < NODE_COUNT && !quit.load(); ++i) {
          if (deactivate_node1.exchange(false)) node(NODE1).deactivate_pending = true;
          visit_node(i);
        }
      tarn_globals().running = false;
      stop_watch_for_eosession();
    });
  }
  ~InProcessTarn() {
    quit = true;
    loop.join();
    reset_tarn();  // sessions stopped, callers' segments freed, lines closed
    fs::current_path(home);
  }
};

}  // namespace

TEST(OutOfService, ACallerOnANodeGoingOutOfServiceIsWrittenBackAndTheNodeCloses) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  install_testbed(d);
  InProcessTarn tarn(d);
  const fs::path pipe = d.pipe_path("\\PIPE\\TARN1");
  ASSERT_TRUE(wait_until([&] { return fs::exists(pipe); }, 20000));
  PipeCall call(pipe);
  ASSERT_NO_FATAL_FAILURE(log_on(d, call));
  node_config* c = d.image(NODE1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(+c->CALLER_ID, 300);  // packed: compared by value

  tarn.deactivate_node1 = true;
  ASSERT_TRUE(wait_until([&] { return !tarn.deactivate_node1.load(); }, 10000));
  ASSERT_EQ(call.caller.type("\r"), platform::NO_ERROR);  // the session ends normally
  ASSERT_TRUE(wait_until([&] { return shared_char(c->ACTIVE) == 'n'; }, 10000));
  EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 10000));
  ASSERT_NO_FATAL_FAILURE(expect_written_back(d));
  EXPECT_EQ(+c->CALLER_ID, CALLER_ID_NONE);
  EXPECT_EQ(shared_byte(c->SESSION_STATE), SESSION_IDLE);
  // Out of service: not re-armed, nobody can call.
  EXPECT_FALSE(fs::exists(pipe));
  EXPECT_TRUE(node1_sessions(d).empty());
}
