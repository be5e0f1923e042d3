/*
 * Ties node indexes to their lines: it fills the hook tables through which other code opens,
 * closes and queries a line, and it queues the re-arm at the end of a call. The re-arm does not
 * block; each stage is a step on the node's waits, and the caller's continuation comes last. On
 * the serial path the guard is held inside a step but never across a pause.
 */
#include "supervisor/modem_ops.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "supervisor/modem.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_table.h"
#include "supervisor/pipe_node.h"
#include "supervisor/session_host.h"
#include "supervisor/timed_steps.h"

using namespace platform;

namespace {

// Text past 127 characters is cut, and without a hook nothing is shown. A format that uses only
// the first number ignores the second.
void tell(const char* fmt, int a, unsigned b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  if (session_host().show_message) session_host().show_message(buf);
}

int open_pipe(int index) {
  node_state& n = node(index);
  n.line_handle = create_node_pipe(line_of(index), config_text(n.image->DEVICENAME));
  return n.line_handle;
}

// Does not take the guard itself. The caller must hold it, and since std::mutex is not recursive,
// locking again here would hang.
bool open_port(int index) {
  node_state& n = node(index);
  node_line& l = line_of(index);
  bool ok = open_serial_port(*n.image, l, index) == NO_ERROR;
  n.line_handle = ok ? l.handle() : 0;
  return ok;
}

void close_node_line(int index) {
  node_state& n = node(index);
  (void)close_line(line_of(index), *n.image, index);
  n.line_handle = 0;
}

}  // namespace

namespace {

void then_call(timed_steps& w, std::function<void()> fn) {
  w.then([fn = std::move(fn)] {
    if (fn) fn();
    return step_done();
  });
}

// A pipe keeps listening through the re-arm, so a caller who comes
// meanwhile waits in its queue and is greeted once the node is ready.
void then_rearm_pipe(int index, const std::function<void()>& then) {
  timed_steps& w = node(index).waits;
  w.then([index] {
    tell("Closing Node%02d\r\n", index + 1);
    (void)line_of(index).pipe.disconnect();
    return step_done(500);
  });
  w.then([index] {
    node_state& n = node(index);
    // ACTIVE changes only when the pipe had to be created again: 'y' if that worked, 'n' if it
    // failed. A pipe still open keeps its setting.
    if (!line_of(index).pipe.is_open()) n.image->ACTIVE = open_pipe(index) == FAILED_PIPE_HANDLE ? 'n' : 'y';
    return step_done();
  });
  then_call(w, then);
}

void then_rearm_port(int index, const std::function<void()>& then) {
  timed_steps& w = node(index).waits;
  w.then([index] {
    tell("Closing Node%02d\r\n", index + 1);
    node_line& l = line_of(index);
    std::lock_guard held(l.guard);
    rc_t rc = close_line(l, *node(index).image, index);
    node(index).line_handle = 0;
    if (rc != NO_ERROR) tell("send_reinit(%d): DosClose() returned %u\r\n", index, rc);
    return step_done(500);
  });
  // Opened again with the retries of a first open, each pause a step.
  w.then([index, then, made = 0, last = rc_t{NO_ERROR}]() mutable {
    // made and last live in the closure, so they carry over each time step_again runs this step
    // anew.
    node_state& n = node(index);
    node_line& l = line_of(index);
    std::unique_lock held(l.guard);
    // Once the tries are used up, one more run skips the open and passes the last error on. With a
    // limit of 3, three failures bring made to 3 and the fourth run goes straight to
    // finish_serial_open.
    rc_t rc = made < SERIAL_OPEN_ATTEMPTS ? try_open_serial(*n.image, l) : last;
    if (rc != NO_ERROR && made < SERIAL_OPEN_ATTEMPTS) {
      long wait = serial_open_retry(++made, index);
      last = rc;
      return step_again(wait < 0 ? 500 : wait);
    }
    bool ok = finish_serial_open(*n.image, l, index, rc) == NO_ERROR;
    n.line_handle = ok ? l.handle() : 0;
    held.unlock();
    // The modem steps are queued before `then`, so the continuation finds them done. After a
    // failed open they are left out, but `then` still runs, with line_handle at 0.
    if (ok) queue_modem_reinit(n.waits, l, *n.image);
    then_call(n.waits, then);
    return step_done();
  });
}

}  // namespace

void rearm_line(int index, std::function<void()> then) {
  node_state& n = node(index);
  if (n.kind != NODE_KIND_PIPE) n.in_call = false;
  n.waits.then([index] {
    line_of(index).flush();
    return step_done(100);
  });
  if (n.kind == NODE_KIND_PIPE) then_rearm_pipe(index, then);
  else then_rearm_port(index, then);
}

void wire_line_ops() {
  line_ops_t& ops = line_ops();
  ops.create_node_pipe = open_pipe;
  ops.open_serial_line = [](int index) {
    std::lock_guard held(line_of(index).guard);
    return open_port(index);
  };
  ops.disconnect_pipe = [](int index) { (void)line_of(index).pipe.disconnect(); };
  ops.close_line = [](int index) {
    std::lock_guard held(line_of(index).guard);
    close_node_line(index);
  };

  session_host_t& h = session_host();
  h.line_fd = [](int index) { return line_of(index).handle(); };
  h.modem_signals = [](int index, std::uint8_t& sig) {
    node_line& l = line_of(index);
    // Only tries the lock: while the line is being opened or closed this returns false at once and
    // the port is not touched.
    std::unique_lock held(l.guard, std::try_to_lock);
    return held && l.kind == NODE_KIND_SERIAL && l.serial.query_input_signals(sig) == NO_ERROR;
  };
  h.flush_line = [](int index) { line_of(index).flush(); };
  h.rearm_line = rearm_line;
}
