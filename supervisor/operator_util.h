#pragma once
// What the parts of the operator commands share.
#include <string>

#include "supervisor/node_table.h"

// A remote request or a timed command is being run.
[[nodiscard]] bool in_remote_mode();
// The answer to a command not known: a low beep with the bell on, else
// "Invalid Command".
void invalid_command();
// A command line that starts with a node number.
void node_command(const std::string& line);
// "hh:mm" of a SHUTDOWN command into the slot (hour first, as the
// checks go; `number` names the node in the refusals).  False after a
// refusal on the message line.
[[nodiscard]] bool parse_shutdown_time(const std::string& text, int number, shutdown_slot& slot, int& hh,
                                       int& mm);
