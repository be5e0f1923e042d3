#pragma once
// What the session control of tarn needs of the rest of tarn: the node
// images, the lines, the console screen.  The node loop's owner fills
// session_host() once at start-up; every entry may be left empty (then
// the step it serves is skipped), which is how the tests drive sessions
// without a console or a node loop.
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/node_config.h"

// Node kinds, as the node table keeps them.
inline constexpr int NODE_KIND_CONSOLE = 0;
inline constexpr int NODE_KIND_SERIAL = 1;
inline constexpr int NODE_KIND_PIPE = 2;

// The operator's key that returns a foreground session to tarn (Ctrl-]).
inline constexpr char SESSION_HOTKEY = 0x1d;

struct session_host_t {
  // The node image of index 0-16 ("\sharemem\tarndat.%d").
  std::function<node_config*(int index)> image;
  // NODE_KIND_* of the node.
  std::function<int(int index)> kind;
  // Handle of the node's open line; -1 when none is open.
  std::function<int(int index)> line_fd;
  // The node table's in_call flag.
  std::function<bool(int index)> in_call;
  std::function<void(int index, bool on)> set_in_call;
  // Sets the node table's deactivate_pending.
  std::function<void(int index)> set_deactivate_pending;
  // The modem input signals of a serial line (SIG_DCD and the rest);
  // false when they cannot be read.  Called from the watch thread.
  std::function<bool(int index, std::uint8_t& signals)> modem_signals;
  // Flushes the line's buffers (DosBufReset).
  std::function<void(int index)> flush_line;
  // The line half of the end of a call on a line node: flush, close,
  // open again (the port re-opened and the modem re-initialised; a pipe
  // drops its client) and in_call cleared.  It may take its time without
  // waiting for it (the node loop runs it as steps); `then`, the rest of
  // the end of the call, runs once the line is ready again.
  std::function<void(int index, std::function<void()> then)> rearm_line;
  // Console: the message line, the node panels, the clock line, the beep.
  std::function<void(std::string_view text)> show_message;
  std::function<void(int index, int row, std::string_view text)> panel_write;
  std::function<void()> redraw_clock;
  std::function<void(unsigned hz, unsigned ms)> beep;
  // The operator's flags, set by tarn's commands AUTO / NOAUTO and
  // SYSBELL ON / OFF: AUTO brings a line node's new session to the
  // foreground, SYSBELL rings the connect bells.
  std::function<bool()> auto_on;
  std::function<bool()> sysbell_on;
  // The console node's session could not start: clear local_logon_pending.
  std::function<void()> local_logon_failed;
  // A session could not be started at all: tarn ends with this code.
  std::function<void(int code)> fatal_exit;
};

[[nodiscard]] session_host_t& session_host();
