#pragma once
// The operator's one-line commands at tarn's console ("*" for tarn and
// every node, a node number for one node), the messages to callers, and
// the remote sysop's requests that a session places in its third status
// line.  Timed commands run through the same interpreter.
#include <string>
#include <string_view>

// The operator's own state beside the node table.
struct operator_state_t {
  // The line handle of the node whose remote request is being answered
  // (-1 none): the INFO screen is written there too.
  int echo_index = -1;
  // tarn's priority as last set by PRTY (class, level).
  int priority_class = 2;
  int priority_level = 0;
};
[[nodiscard]] operator_state_t& operator_state();
// Back to its start (reset_tarn).
void reset_operator();

// The node loop's hook: reads the rest of the command at row 19 (or takes
// the text of a remote request or timed command), then runs it.
void operator_command(char first_key);
// Runs one command line as typed after "Command =>" (upper-cased here).
void run_operator_line(std::string line);
// An operator message for the node's caller (nothing without a call).
void send_node_message(int index, std::string_view text);
// A remote sysop request found in node `index`'s third status line (0xFF
// "#" ...); the caller's level is checked here.
void remote_request(int index, char* text);
// Runs `line` as a command in remote mode: from a timed entry (timed) or
// a remote request.
void run_remote_line(const std::string& line, bool timed);

// Fills the node loop's and the screen's hooks with the commands, the
// stop files, the shutdowns, the timed commands and the announcements.
void wire_operator();
