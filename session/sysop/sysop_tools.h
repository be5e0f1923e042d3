#pragma once
// The sysop's tools behind the sysop menu that are not database editors:
// the database statistics (which purge what has expired), adding a file
// already on disk, a node's activity log newest line first, the snoop on
// another node's output, the remote supervisor console, and the record
// counts of the main menu's statistics screen.
#include <cstdint>
#include <string>
#include <string_view>

// The statistics screen; expired files and messages of the current bases
// are purged on the way, each record rewritten at its own position.
void db_stats();
// Adds files already in an upload area's directory to the current file
// base, until the sysop gives no name.
void add_file();
// Why NAME (upper case, blanks removed) cannot be added, or empty: a bare
// name of at most 12 characters, no path, no "..", no device.
[[nodiscard]] std::string bad_add_name(std::string_view name);
// The text file at PATH newest line first; 0, or the open's error code.
[[nodiscard]] std::uint16_t show_activity(const std::string& path);
// Follows node N's output until the sysop presses Ctrl-X.
void snoop_node(int node);
// The supervisor's screen and operator commands, through the node's
// request line; each wait for the supervisor's answer is bounded.
void remote_console();
// The four record-count lines of the statistics screen.
void show_record_counts();

// How long remote_console waits for the supervisor to take a request,
// and how often it looks.
struct remote_timing {
  int poll_ms = 1500;
  int limit_ms = 30000;
};
[[nodiscard]] remote_timing& remote_console_timing();
