/*
 * Opens a node's named pipe and finds out what kind of client has come over it. The greeting is
 * split into single polls, so a caller with other work can time the pauses itself; pipe_handshake
 * drives the same polls and sleeps in between. greet must come first, since it clears the poll
 * count.
 */
#include "supervisor/pipe_node.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "supervisor/session_host.h"

using namespace platform;

namespace {
constexpr int kPolls = 10;
constexpr long kPollMs = 150;
}  // namespace

int create_node_pipe(node_line& line, std::string_view name) {
  line.kind = NODE_KIND_PIPE;
  rc_t rc = NamedPipe::create(name, line.pipe);
  if (rc == NO_ERROR) return line.pipe.handle();
  char buf[160];
  std::snprintf(buf, sizeof buf, "Error %u creating named pipe \"%.*s\"\r\n", rc,
                static_cast<int>(name.size()), name.data());
  if (session_host().show_message) session_host().show_message(buf);
  return 999;
}

bool pipe_greeting::greet(node_line& line) {
  polls_ = 0;
  pause_ms_ = 0;
  return line.write("\xff") == NO_ERROR;
}

pipe_greeting::state pipe_greeting::poll(node_line& line, node_config& cfg) {
  state st = look(line, cfg);
  // The tenth poll without an answer gives up, after its pause.
  if (st == state::waiting && ++polls_ >= kPolls) return state::gave_up;
  return st;
}

pipe_greeting::state pipe_greeting::look(node_line& line, node_config& cfg) {
  // Set first, so that each return that leaves it alone asks for 150 ms: ten silent polls make
  // pipe_handshake wait about 1500 ms.
  pause_ms_ = kPollMs;
  PipePeek pk;
  char b = 0;
  if (line.pipe.peek(&b, 1, pk) != NO_ERROR) return state::waiting;
  if (pk.state == NP_CLOSING || pk.state == NP_DISCONNECTED) {
    pause_ms_ = 0;
    return state::gave_up;
  }
  if (pk.peeked == 0 && pk.available == 0) return state::waiting;
  std::size_t got = 0;
  // The peek left the byte in the pipe; reading only after it has shown something keeps a poll
  // from waiting on a silent client.
  if (line.pipe.client().read(&b, 1, got) != NO_ERROR || got != 1) return state::waiting;
  char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
  if (kind == CLIENT_ASK || kind == CLIENT_FULL) {
    cfg.CLIENT_KIND = kind;
    pause_ms_ = 0;
    return state::answered;
  }
  return state::gave_up;  // a wrong letter: after one more pause
}

bool pipe_handshake(node_line& line, node_config& cfg) {
  pipe_greeting g;
  if (!g.greet(line)) return false;
  for (;;) {
    pipe_greeting::state st = g.poll(line, cfg);
    if (st == pipe_greeting::state::answered) return true;
    sleep_ms(g.pause_ms());
    if (st == pipe_greeting::state::gave_up) return false;
  }
}
