/*
 * Keeps the table of node lines and routes each operation to a pipe or a serial port by the line's
 * kind. Operations first check that the line is open or connected, and otherwise give an error,
 * false or -1. Any kind but a pipe takes the serial path in reads and writes, so an unset line
 * acts as a closed port.
 */
#include "supervisor/modem_line.h"

#include "common/node_config.h"
#include "supervisor/session_host.h"

using namespace platform;

node_lines_t& node_lines() {
  static node_lines_t state;
  return state;
}

void reset_lines() {
  node_lines_t& s = node_lines();
  for (node_line& l : s.lines) {
    // The members are reset one by one because a mutex cannot be assigned; the guard itself stays
    // in place.
    std::lock_guard held(l.guard);
    l.serial = SerialLine{};
    l.pipe = NamedPipe{};
    l.kind = 0;
  }
  s.ops = line_ops_t{};
}

bool node_line::is_open() const {
  if (kind == NODE_KIND_PIPE) return pipe.is_open();
  return serial.is_open();
}

int node_line::handle() const {
  if (kind == NODE_KIND_PIPE) return pipe.is_open() ? pipe.handle() : -1;
  return serial.is_open() ? serial.handle() : -1;
}

rc_t node_line::write(std::string_view text) {
  if (kind == NODE_KIND_PIPE) {
    if (!pipe.connected()) return ERROR_PIPE_NOT_CONNECTED;
    return pipe.client().write(text);
  }
  if (!serial.is_open()) return ERROR_INVALID_HANDLE;
  return serial.write(text);
}

bool node_line::read_byte(char& c, int ms) {
  std::size_t got = 0;
  if (kind == NODE_KIND_PIPE) {
    if (!pipe.connected()) return false;
    PipeConnection& client = pipe.client();
    if (!client.wait_input(ms)) return false;
    return client.read(&c, 1, got) == NO_ERROR && got == 1;
  }
  if (!serial.is_open()) return false;
  // Input is there (or the line is dead), so a one-byte read returns at once.
  if (!serial.wait_input(ms)) return false;
  return serial.read(&c, 1, got) == NO_ERROR && got == 1;
}

bool node_line::alive() {
  if (kind == NODE_KIND_PIPE) {
    if (!pipe.connected()) return false;
    PipePeek pk;
    char b;
    // A peek leaves the byte in the pipe, so asking whether the caller is there takes no input
    // from read_byte.
    return pipe.peek(&b, 1, pk) == NO_ERROR && pk.state == NP_CONNECTED;
  }
  return serial.is_open() && serial.carrier();
}

void node_line::flush() {
  if (kind == NODE_KIND_SERIAL && serial.is_open()) (void)serial.drain_output();
}
