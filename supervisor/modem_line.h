#pragma once
// A line node's line as the supervisor drives it: a serial port with a
// modem, or a named pipe.  One per node index; the console node has none.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "common/node_config.h"

#include "platform/npipe.h"
#include "platform/rc.h"
#include "platform/serial.h"

struct node_line {
  int kind = 0;  // NODE_KIND_SERIAL or NODE_KIND_PIPE (session_host.h); 0 none
  platform::SerialLine serial;
  platform::NamedPipe pipe;
  // Held while the node loop closes or opens the line; the watch thread's
  // look at the modem signals skips the node meanwhile.
  std::mutex guard;

  [[nodiscard]] bool is_open() const;
  // The handle a session inherits: the port, or the pipe's client (its
  // listening handle while no client is on); -1 when nothing is open.
  [[nodiscard]] int handle() const;
  // Writes all of text (a pipe without a client takes nothing).
  platform::rc_t write(std::string_view text);
  // One byte, waiting up to ms milliseconds; false when none came.
  [[nodiscard]] bool read_byte(char& c, int ms);
  // Carrier on a port; a client still there on a pipe.
  [[nodiscard]] bool alive();
  // Waits until the output has gone out (DosBufReset).
  void flush();
};

// How the start-up and the shutdown reach the lines of line nodes.  The
// modem and pipe code fills these; an entry left empty makes the step
// fail (the node stays inactive) or do nothing.
struct line_ops_t {
  // Creates the node's pipe: its handle, or FAILED_PIPE_HANDLE.
  std::function<int(int index)> create_node_pipe;
  // Opens and sets up a serial node's port (with retries, the "Opened"
  // message and the line parameters); false when it failed.
  std::function<bool(int index)> open_serial_line;
  // Disconnects a pipe node's client.
  std::function<void(int index)> disconnect_pipe;
  // Closes the node's line.
  std::function<void(int index)> close_line;
};

// The lines' state: every node's line and the operations on them.
struct node_lines_t {
  node_line lines[NODE_COUNT];
  line_ops_t ops;
};
[[nodiscard]] node_lines_t& node_lines();
[[nodiscard]] inline node_line& line_of(int index) { return node_lines().lines[index]; }
[[nodiscard]] inline line_ops_t& line_ops() { return node_lines().ops; }
// Every line closed and the operations emptied (reset_tarn).
void reset_lines();
