#pragma once
// Pipe nodes: the node's named pipe and the greeting that tells tarn
// what kind of client has come.
#include <string_view>

#include "common/node_config.h"
#include "supervisor/modem_line.h"

// Creates the pipe DEVICENAME names into the node's line.  The handle, or
// 999 after "Error %u creating named pipe ..." on the message line.
[[nodiscard]] int create_node_pipe(node_line& line, std::string_view name);

// The greeting: 0xFF to the client, then up to 10 polls 150 ms apart for
// its answer.  'H' or 'F' (either case) is stored in CLIENT_KIND and the
// call goes on; no answer, another letter or a client that left gives up.
class pipe_greeting {
 public:
  enum class state { waiting, answered, gave_up };

  // Sends 0xFF; false when the client is gone already.
  [[nodiscard]] bool greet(node_line& line);
  // One poll.  While waiting, the next poll is due after pause_ms(); a
  // give-up takes effect after pause_ms() too (0: at once).
  [[nodiscard]] state poll(node_line& line, node_config& cfg);
  [[nodiscard]] long pause_ms() const { return pause_ms_; }

 private:
  [[nodiscard]] state look(node_line& line, node_config& cfg);
  int polls_ = 0;
  long pause_ms_ = 0;
};

// The whole greeting, waiting for it (true: answered).
[[nodiscard]] bool pipe_handshake(node_line& line, node_config& cfg);
