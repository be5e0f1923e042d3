#pragma once
// One session program per connected call: its start data, the caller's
// segment, the start, the watch, the stop, and the end of the call that
// writes the caller back and makes the node ready again.
//
// Nodes are addressed by index 0-16 (node number - 1); the console node
// is the last.  The node loop calls, for node index i:
//   send_modem_startup -> set_session_type(i), reset_node_runtime(i)
//   connect step 8     -> start_node_session(i)
//   in-call probe      -> probe_session(i)
//   end of call        -> stop_session(i), then send_reinit(i), or, when
//                         the node goes out of service, release_caller(i)
// and starts/stops the watch thread around its loop.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/pty_session.h"
#include "platform/rc.h"
#include "platform/segment.h"

// Per-node session state kept by tarn (the node table's session part).
struct node_session {
  platform::PtySession session;     // session_id / session_pid
  // Held while a session starts and while the watch decides to stop one,
  // so the watch never stops a session started after it looked.
  std::mutex starting;
  // When tarn asked the running session to end its call (monotonic ms,
  // 0 not asked): it is given a while to do so before it is stopped.
  std::atomic<std::int64_t> end_asked_ms{0};
  platform::Segment user_seg;       // "\sharemem\tarnuser.%d"
  bool user_seg_allocated = false;
  char call_date[11] = {};          // "MM/DD/YYYY" of the call's start
  char call_time[6] = {};           // "HH:MM"
  // Start data (built once per node, reused for every call).
  std::string title;                // "Vorlan BBS (r) Session: Node%02d"
  std::string program;              // PROGRAM_DIR\vsession.exe
  std::string argument;             // "\sharemem\tarndat.%d"
  int session_type = 0;             // 0 default, 1 full screen, 2 windowed
};

// The sessions' state: every node's session part, the watch thread, and
// whether tarn's console is lent to a session.
struct sessions_state_t {
  node_session slots[NODE_COUNT];
  std::atomic<bool> console_lent{false};
  std::atomic<bool> watching{false};  // the watch thread runs (or is asked to)
  std::thread watcher;
};
[[nodiscard]] sessions_state_t& sessions_state();
[[nodiscard]] inline node_session& session_of(int index) { return sessions_state().slots[index]; }
// The watch ended, every session stopped and its caller's segment freed,
// the start data and session_host() emptied (reset_tarn).
void reset_sessions();

// "\sharemem\tarndat.%d" (index) and "\sharemem\tarnuser.%d" (number).
[[nodiscard]] std::string node_segment_name(int index);
[[nodiscard]] std::string user_segment_name(int number);

void build_start_data();
void set_session_type(int index);

void alloc_user_seg(int index);
void free_user_seg(int index);

// Starts vsession for the node's call.  Not 0: the start failed, the node
// was re-armed and fatal_exit(1) was asked for.
[[nodiscard]] platform::rc_t start_node_session(int index);
void connect_bell(int number);
// Stops the session's whole process group; quietly nothing when gone.
void stop_session(int index);
// Asks the session to end its call as a dropped call ends (SIGTERM to the
// session program, once); it goes on by itself.
void ask_session_to_end(int index);
// A call tarn ends (the carrier gone, the operator's or the clock's end):
// the session is asked to end it, so that every program of the call ends
// with it, and is stopped once it has not done so within a few seconds.
// Called again on each look until the session is gone; never waits.
void end_session_gently(int index);
// True while a session asked to end still runs within its time to do so.
[[nodiscard]] bool session_given_time(int index);
// The probe: true while the session's process runs.
[[nodiscard]] bool probe_session(int index);
// Brings the node's session to the operator's terminal (until the hot
// key); tarn's console gives the terminal up meanwhile.
[[nodiscard]] platform::rc_t select_session(int index);
// Once the hot key returned the terminal: tarn's console takes it again
// and redraws.  The watch thread looks after each node it visits.
void take_console_back();

// The caller's record back into user.dat, the marker deleted.
void write_back_user(int index);
void reset_node_runtime(int index);
// The caller's part of the end of a call: write-back, marker, segment.
void release_caller(int index);
void send_reinit(int index);

// The watch thread: sees sessions that ended or lost their caller.
[[nodiscard]] platform::rc_t start_watch_for_eosession();
void stop_watch_for_eosession();
// One pass over the nodes (the thread's body; tests).  The watch thread's
// pass stops early once the watch is being stopped; it never looks at the
// thread object, which the starting thread may still be assigning.
void watch_pass(bool in_watch_thread = false);
