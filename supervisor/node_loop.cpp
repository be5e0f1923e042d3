#include "supervisor/node_loop.h"

#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_signals.h"
#include "platform/file.h"
#include "supervisor/modem.h"
#include "supervisor/modem_display.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_loop_util.h"
#include "supervisor/node_table.h"
#include "supervisor/pipe_node.h"
#include "supervisor/screen.h"
#include "supervisor/session_control.h"
#include "supervisor/session_writeback.h"
#include "supervisor/startup.h"

using namespace platform;

namespace {

constexpr long kVisitMs = 125;
// How long an orderly stop waits for the sessions to end their calls.
constexpr long kSessionEndMs = 5000;

// Polls `done` every 50 ms for up to `ms`; true once it holds.
template <typename F>
bool wait_until_ms(long ms, F done) {
  const long end = monotonic_ms() + ms;
  while (!done()) {
    if (monotonic_ms() >= end) return false;
    sleep_ms(50);
  }
  return true;
}


void panel(int index, int row, std::string_view text) { panel_write(node(index).panel_row + row, text); }


bool any_node_active() {
  for (int i = 0; i < NODE_COUNT; ++i)
    if (node_active(i)) return true;
  return false;
}

// The line half of going inactive: pipe dropped, line closed, panel.
void close_for_good(int i) {
  if (is_console_node(i)) return;
  if (is_pipe_node(i)) (void)line_of(i).pipe.disconnect();
  if (line_ops().close_line) line_ops().close_line(i);
  panel_rows(i, "INACTIVE");
}

}  // namespace

// The start-up sequence of a node (also sets its session type and resets
// its run-time fields once the modem has had its strings).
void send_modem_startup(int i) {
  set_session_type(i);
  if (!is_serial_node(i)) {
    reset_node_runtime(i);
    return;
  }
  timed_steps& w = node(i).waits;
  queue_modem_startup(w, line_of(i), *node(i).image, i);
  w.then([i] {
    reset_node_runtime(i);
    return step_done();
  });
}

node_loop_hooks_t& node_loop_hooks() {
  static node_loop_hooks_t hooks;
  return hooks;
}

node_loop_state_t& node_loop_state() {
  static node_loop_state_t state;
  return state;
}

void reset_node_loop() {
  node_loop_hooks() = node_loop_hooks_t{};
  node_loop_state_t& s = node_loop_state();
  for (std::string& line : s.logged_chat) line.clear();
  s.grpchat = platform::File{};
}

void run_node_loop() { node_loop(); }

std::string node_waiting_text(int index) {
  const node_config& c = *node(index).image;
  if (to_lower(c.ANSWERTYPE) == 'c') return "ACTIVE - Dedicated CALLBACK Node";
  if (to_upper(c.ANNOUNCE_ONLY) == 'Y') {
    if (is_console_node(index)) return "ACTIVE CONSOLE - WAITING FOR CALLS (announce only)";
    if (is_pipe_node(index)) return "ACTIVE PIPE - WAITING FOR CALLS (announce only)";
    return "ACTIVE PORT - WAITING FOR CALLS (announce only)";
  }
  if (is_console_node(index)) return "ACTIVE CONSOLE - WAITING FOR CALLS  ";
  if (is_pipe_node(index)) return "ACTIVE PIPE - WAITING FOR CALLS  ";
  if (os_exists(dir_file(config_text(c.SESSION_DIR), "MAILONLY." + std::to_string(index + 1))))
    return "ACTIVE PORT - WAITING FOR CALLS  (mail only)  ";
  return "ACTIVE PORT - WAITING FOR CALLS               ";
}

void node_loop_start() {
  tarn_globals().running = true;
  for (int i = 0; i < NODE_COUNT; ++i) {
    node_state& n = node(i);
    n.in_call = false;
    n.result_pos = 0;
    n.answering = false;
    n.ring_time = 0;
    n.answered_rate = 0;
    n.result_line[0] = 0;
    n.deactivate_pending = false;
    if (node_active(i)) send_modem_startup(i);
  }
  show_message("Reading TARN.ACE");
  if (node_loop_hooks().read_ace_file) node_loop_hooks().read_ace_file();
  save_screen();
  if (rc_t rc = start_watch_for_eosession(); rc != NO_ERROR) {
    show_message("\a Error %d starting thread \"watch_for_eosession\"", rc);
    fatal_exit(1);
  }
}

void node_loop() {
  node_loop_start();
  tarn_globals_t& g = tarn_globals();
  while (g.running) {
    if (!any_node_active() || stop_requested()) break;
    for (int i = 0; i < NODE_COUNT && g.running && !stop_requested(); ++i) visit_node(i);
  }
  g.running = false;
  // What a node was still waiting through ends with the loop; the lines
  // are closed after it.
  for (int i = 0; i < NODE_COUNT; ++i) node(i).waits.clear();
  stop_watch_for_eosession();
  if (stop_requested()) end_calls_for_stop();
}

void end_calls_for_stop() {
  // Each session first ends its call itself, as a dropped call ends (the
  // caller's usage record and "Session Ended" in the node's log); one that
  // does not is stopped all the same.
  for (int i = 0; i < NODE_COUNT; ++i)
    if (node(i).in_call) ask_session_to_end(i);
  (void)wait_until_ms(kSessionEndMs, [] {
    for (int i = 0; i < NODE_COUNT; ++i)
      if (node(i).in_call && probe_session(i)) return false;
    return true;
  });
  for (int i = 0; i < NODE_COUNT; ++i) {
    node_state& n = node(i);
    if (!n.in_call) continue;
    set_shared_byte(n.image->SESSION_STATE, SESSION_END_NOW);
    n.deactivate_pending = true;
    end_of_call(i);
  }
}

namespace {

// A call whose session has ended ends as soon as the loop sees it, and a
// pipe node just re-armed takes a caller who waits at once, not at the
// node's next visit: a caller who calls again as his call ends is greeted
// within the round.
void serve_at_once(int i, bool steps_just_done) {
  node_state& n = node(i);
  if (!node_active(i) || n.waits.busy()) return;
  if (n.in_call) {
    if (!probe_session(i)) in_call_step(i);  // its process has ended (not merely said so)
  } else if (steps_just_done && is_pipe_node(i)) {
    idle_step(i);
  }
}

}  // namespace

void serve_node_waits(long ms) {
  const long end = monotonic_ms() + ms;
  for (;;) {
    for (int i = 0; i < NODE_COUNT; ++i) {
      const bool busy = node(i).waits.busy();
      node(i).waits.run_due();
      serve_at_once(i, busy && !node(i).waits.busy());
    }
    const long now = monotonic_ms();
    if (now >= end) return;
    long next = end;
    for (int i = 0; i < NODE_COUNT; ++i) {
      const timed_steps& w = node(i).waits;
      if (w.busy() && w.due_ms() < next) next = w.due_ms();
    }
    if (next > now) sleep_ms(next - now);
  }
}

void visit_node(int index) {
  node_state& n = node(index);
  if (node_active(index) && node_loop_hooks().check_stop_file) node_loop_hooks().check_stop_file(index);
  // The visit's pause; every node's waits move on meanwhile.
  serve_node_waits(kVisitMs);
  KeyInfo key;
  if (kbd_char_in(key, false) && (key.ch == '*' || (key.ch >= '0' && key.ch <= '9')) &&
      node_loop_hooks().operator_command)
    node_loop_hooks().operator_command(static_cast<char>(key.ch));
  update_clock();
  if (n.shutdown.enabled && node_loop_hooks().check_shutdown) node_loop_hooks().check_shutdown(index);
  if (!node_active(index)) {
    panel_rows(index, "INACTIVE");
    return;
  }
  if (n.waits.busy()) return;  // its steps move it on
  if (n.in_call) in_call_step(index);
  else idle_step(index);
}

// ---- in a call ----

void in_call_step(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  update_who_lines(index);
  bool alive = shared_byte(c.SESSION_STATE) != SESSION_IDLE && probe_session(index);
  if (!alive) {
    show_message("VSESSION on Node%02d terminated", index + 1);
    set_shared_byte(c.SESSION_STATE, SESSION_IDLE);
    if (is_console_node(index)) tarn_globals().local_logon_pending = false;
  } else {
    for (int r = 0; r < 3; ++r) {
      panel_write(n.panel_row + r, c.STATUS_LINE[r]);
      c.STATUS_NEW[r] = 0;
    }
  }
  if (shared_byte(c.SESSION_STATE) == SESSION_IDLE) {
    end_of_call(index);
    update_clock(true);
    return;
  }
  if (is_console_node(index)) {
    if (!n.deactivate_pending) return;
    c.ACTIVE = 'n';
    set_shared_byte(c.SESSION_STATE, SESSION_END_NOW);
    stop_session(index);
    n.in_call = false;
    n.deactivate_pending = false;
    set_shared_byte(c.SESSION_STATE, SESSION_IDLE);
    end_of_call(index);
    return;
  }
  if (is_pipe_node(index) || c.RMAIL_STATE == RMAIL_RUNNING) return;
  std::uint8_t sig = 0;
  if (line_of(index).serial.input_signals(sig) == NO_ERROR && (sig & SIG_DCD)) return;
  panel(index, 0, "DROPPED CARRIER");
  set_shared_byte(c.SESSION_STATE, SESSION_END_NOW);
  // The session ends the call with its programs; a later visit ends the
  // call here once it has (or once it was stopped).
  end_session_gently(index);
  if (session_given_time(index)) return;
  end_of_call(index);
}

void end_of_call(int index) {
  node_state& n = node(index);
  if (is_console_node(index)) tarn_globals().local_logon_pending = false;
  stop_session(index);
  if (n.deactivate_pending) take_out_of_service(index);
  else send_reinit(index);
  n.in_call = false;
}

void take_out_of_service(int index) {
  node_state& n = node(index);
  n.image->ACTIVE = 'n';
  n.deactivate_pending = false;
  n.shutdown = shutdown_slot{};
  // The caller's record goes back all the same: leaving it in the segment
  // until the node's next call would lose it when no call comes.
  release_caller(index);
  reset_node_runtime(index);
  close_for_good(index);
}
