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

bool pipe_handshake(node_line& line, node_config& cfg) {
  if (line.write("\xff") != NO_ERROR) return false;
  for (int poll = 0; poll < kPolls; ++poll) {
    PipePeek pk;
    char b = 0;
    if (line.pipe.peek(&b, 1, pk) != NO_ERROR) {
      sleep_ms(kPollMs);
      continue;
    }
    if (pk.state == NP_CLOSING || pk.state == NP_DISCONNECTED) return false;
    if (pk.peeked == 0 && pk.available == 0) {
      sleep_ms(kPollMs);
      continue;
    }
    std::size_t got = 0;
    if (line.pipe.client().read(&b, 1, got) != NO_ERROR || got != 1) {
      sleep_ms(kPollMs);
      continue;
    }
    char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
    if (kind == CLIENT_ASK || kind == CLIENT_FULL) {
      cfg.CLIENT_KIND = kind;
      return true;
    }
    sleep_ms(kPollMs);
    return false;
  }
  return false;
}
