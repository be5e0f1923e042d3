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
// call goes on (true); no answer, another letter or a client that left
// gives up (false).
[[nodiscard]] bool pipe_handshake(node_line& line, node_config& cfg);
