#pragma once
// The node's activity log "activity.%d" in SYSOUT_DIR, its printer echo,
// and the node's three status lines on the operator's panel.
#include <string>
#include <string_view>

// Opens (or creates) the log and the printer; once, at start-up.
void open_activity();
// Logs one event line and updates the status lines.  A leading 0xFF is
// dropped, so no logged text can pass for a request to the supervisor.
void log_activity(std::string_view text);
// To the printer while PRINT_ON is set.
void print_echo(std::string_view text);
// The remote sysop's request ("?" or an operator command line) for the
// supervisor: 0xFF, "#", the node number and the request go into the
// third status line, never into the log.
void post_remote_request(std::string_view request);
// Writes a line to the log as it stands: no time, no status lines.
void log_plain(std::string_view text);

// The log and the printer closed, the session header due again.  Part
// of reset_session.
void reset_activity();

// The first two status lines, as log_activity rebuilds them.
[[nodiscard]] std::string status_line_1();
[[nodiscard]] std::string status_line_2();
// "Sunday 21 December 2026 - 07:05.09", the log's date line without CR LF.
[[nodiscard]] std::string long_date_now();
// The log's path for this node.
[[nodiscard]] std::string activity_path();
