#pragma once
// A line node's line as the supervisor drives it: a serial port with a
// modem, or a named pipe.  One per node index; the console node has none.
#include <cstdint>
#include <mutex>
#include <string_view>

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

[[nodiscard]] node_line& line_of(int index);
