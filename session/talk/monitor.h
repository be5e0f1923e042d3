#pragma once
// The session's watch on the operator's slots and the other nodes' pages:
// texts the operator sends ("<..."), his "#SYSCHAT" and "#LOCKOUT", and
// "/NODE n" pages of callers in group chat, for a caller who is not in
// group chat himself.

#include <string>

#include "common/node_config.h"

// The chat slots' texts monitor_cmd last acted on (its own).
using monitor_seen_t = std::string[NODE_COUNT];

// One look at operator slot i (0 to 2) and chat slot i (0 to 16).
void monitor_slot(int i, monitor_seen_t& seen);
// The thread body: runs until the session ends.
void monitor_cmd();
// Starts it; a thread that cannot be started ends the process (exit 1).
void start_monitor_cmd();
