// reset_tarn: every room of tarn back to its start, whatever a test left.
#include <gtest/gtest.h>

#include "common/conwin.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/segment.h"
#include "platform/sem.h"
#include "supervisor/modem_fixture.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_loop.h"
#include "supervisor/node_table.h"
#include "supervisor/pipe_node.h"
#include "supervisor/screen.h"
#include "supervisor/screen_hooks.h"
#include "supervisor/session_control.h"
#include "supervisor/session_host.h"

namespace {

using namespace platform;

// Each member gets a value other than its start value first, since a check on one left at its
// default would pass even if the reset skipped it. The first reset_tarn clears what earlier tests
// in the process left; the second is the one under test.
TEST(ResetTarn, PutsEveryRoomBack) {
  linetest::TempDir dir;
  ::setenv("TARN_RUNTIME", dir.path.c_str(), 1);
  reset_tarn();

  // The node table and the globals.
  const std::string image_name = node_segment_name(0);
  // The node owns the segment and image only points into it, so replacing the node_state frees the
  // one and clears the other.
  ASSERT_EQ(Segment::allocate(image_name, NODE_CONFIG_SIZE, node(0).image_seg), NO_ERROR);
  node(0).image = node(0).image_seg.as<node_config>();
  node(0).in_call = true;
  node(0).deactivate_pending = true;
  node(0).waits.then_pause(1000);
  // This reference stays good across the reset: the globals sit in a static table and are put back
  // member by member, in place.
  tarn_globals_t& g = tarn_globals();
  ASSERT_EQ(SystemSemaphore::create("\\SEM\\VORLAN\\MAIN.SEM", g.main_sem), NO_ERROR);
  g.running = true;
  g.single_node = 3;
  g.auto_on = g.local_logon_pending = true;
  g.sysbell_on = false;

  // The lines.
  ASSERT_NE(create_node_pipe(line_of(1), "\\PIPE\\NODE2"), FAILED_PIPE_HANDLE);
  line_ops().close_line = [](int) {};

  // The screen.
  console_state().top_node = 2;
  console_state().saved_screen[0] = Cell{'X', 0x1f};
  screen_hooks().run_due_ace = [] {};
  conwin::set_colors(14, 1, 0);

  // The node loop.
  node_loop_hooks().announce = [](int) {};
  node_loop_state().logged_chat[3] = "hello";
  ASSERT_EQ(os_open(dir / "grpchat.log", OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE,
                    node_loop_state().grpchat),
            NO_ERROR);

  // The sessions: one running, a caller's segment, the watch.
  node_session& s = session_of(2);
  // The sleeper runs for 30 seconds, far beyond the 3 second wait below, so its end within that
  // wait comes from the reset and not from its own exit.
  pty_start sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.args = {"30"};
  ASSERT_EQ(s.session.start(sleeper), NO_ERROR);
  // The pid is copied now because the check after the reset needs it when the session may no
  // longer hold it.
  const pid_t sleeper_pid = s.session.pid();
  // The index 2 here and the node number 3 given to user_segment_name below mean the same node.
  alloc_user_seg(2);
  ASSERT_TRUE(s.user_seg_allocated);
  s.title = "a title";
  session_host().image = [](int) { return nullptr; };
  ASSERT_EQ(start_watch_for_eosession(), NO_ERROR);

  reset_tarn();

  EXPECT_EQ(node(0).image, nullptr);
  EXPECT_FALSE(node(0).in_call);
  EXPECT_FALSE(node(0).deactivate_pending);
  EXPECT_FALSE(node(0).waits.busy());
  // Taking the same name again succeeds only if the node's old segment has let go of it.
  Segment again;
  EXPECT_EQ(Segment::allocate(image_name, NODE_CONFIG_SIZE, again), NO_ERROR) << "the image was freed";
  EXPECT_FALSE(g.main_sem.is_open());
  EXPECT_FALSE(SystemSemaphore::exists("\\SEM\\VORLAN\\MAIN.SEM"));
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.single_node, 0);
  EXPECT_FALSE(g.auto_on || g.local_logon_pending);
  EXPECT_TRUE(g.sysbell_on) << "the bell starts on";

  EXPECT_FALSE(line_of(1).is_open());
  EXPECT_EQ(line_of(1).kind, 0);
  EXPECT_FALSE(line_ops().close_line);
  node_line fresh;
  EXPECT_NE(create_node_pipe(fresh, "\\PIPE\\NODE2"), FAILED_PIPE_HANDLE) << "the pipe was closed";

  EXPECT_EQ(console_state().top_node, 1);
  EXPECT_EQ(console_state().saved_screen[0], Cell{});
  EXPECT_FALSE(screen_hooks().run_due_ace);
  EXPECT_EQ(conwin::current_attr(), 7);

  EXPECT_FALSE(node_loop_hooks().announce);
  EXPECT_TRUE(node_loop_state().logged_chat[3].empty());
  EXPECT_FALSE(node_loop_state().grpchat);

  EXPECT_FALSE(probe_session(2));
  // A stopped process need not vanish at once, so its end is polled for instead of checked a
  // single time.
  EXPECT_TRUE(linetest::wait_until([&] { return !process_alive(sleeper_pid); }, 3000)) << "the session was stopped";
  EXPECT_FALSE(s.user_seg_allocated);
  Segment user;
  EXPECT_EQ(Segment::allocate(user_segment_name(3), 16, user), NO_ERROR) << "the caller's segment was freed";
  EXPECT_TRUE(s.title.empty());
  EXPECT_FALSE(session_host().image);
  EXPECT_FALSE(sessions_state().watching);
  EXPECT_FALSE(sessions_state().watcher.joinable());
}

}  // namespace
