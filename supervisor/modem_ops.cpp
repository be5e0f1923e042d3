#include "supervisor/modem_ops.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "supervisor/modem.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_table.h"
#include "supervisor/pipe_node.h"
#include "supervisor/session_host.h"

using namespace platform;

namespace {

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

void rearm_line(int index) {
  node_state& n = node(index);
  node_line& l = line_of(index);
  std::unique_lock held(l.guard);
  node_config& c = *n.image;
  const bool pipe = n.kind == NODE_KIND_PIPE;
  l.flush();
  sleep_ms(100);
  tell("Closing Node%02d\r\n", index + 1);
  if (pipe) (void)l.pipe.disconnect();
  rc_t rc = close_line(l, c, index);
  n.line_handle = 0;
  if (rc != NO_ERROR) tell("send_reinit(%d): DosClose() returned %u\r\n", index, rc);
  sleep_ms(500);
  if (pipe) {
    c.ACTIVE = open_pipe(index) == FAILED_PIPE_HANDLE ? 'n' : 'y';
    return;
  }
  (void)open_port(index);
  reinit_modem(l, c);
  held.unlock();
  n.in_call = false;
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
    std::unique_lock held(l.guard, std::try_to_lock);
    return held && l.kind == NODE_KIND_SERIAL && l.serial.query_input_signals(sig) == NO_ERROR;
  };
  h.flush_line = [](int index) { line_of(index).flush(); };
  h.rearm_line = rearm_line;
}
