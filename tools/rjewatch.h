#pragma once
// rjewatch: the job monitor of one node.  It holds the node's monitor
// lock (a second monitor of the node ends at once) and the job mailbox,
// takes every job a session posts into a table of 100 watched processes,
// completes the job's rje.dat record when its process has ended, and ends
// when rjestop's flag for its node (or for all nodes) appears.
#include <ostream>
#include <string>
#include <vector>

namespace tools {

inline constexpr int RJEWATCH_SLOTS = 100;

// The node number after the first "." of the mailbox name (0 when none).
[[nodiscard]] unsigned rjewatch_node(const std::string& mailbox_name);
// The flag directory: the rje.dat path up to its last "\" or "/" ("" when none).
[[nodiscard]] std::string rjewatch_flag_dir(const std::string& rje_dat_path);

// ARGS are the arguments after the program name: the mailbox name and the
// rje.dat path.  Always 1 (bad use, an error at start, or a stop flag).
[[nodiscard]] int rjewatch(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
