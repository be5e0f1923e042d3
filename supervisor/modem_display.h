#pragma once
// Sending a text file (an announcement) to a node's caller.
#include <string_view>

#include "supervisor/modem_line.h"

// How long the More prompt waits for the caller's answer before it stops
// the file (a caller who never answers must not hold every node).
inline constexpr int MORE_PROMPT_TIMEOUT_MS = 30000;

// Sends the file: a name without '.' is "n\NAME.scr" (sent raw) when that
// exists, else "n\NAME.bbs"; a name with '.' is used as it is.  Text files
// lose their ^Z and stop every 23 lines at the More prompt.  1 when the
// file was sent (or stopped by the caller, the time-out or a dead line),
// 0 when it could not be opened ("Error opening file ...").
[[nodiscard]] int send_display_file(node_line& line, int node_number, std::string_view name,
                                    int more_timeout_ms = MORE_PROMPT_TIMEOUT_MS);
