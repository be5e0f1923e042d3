#pragma once
// The session's shared state: every value the session's threads share,
// in one place and under the names the rest of the session uses.  Values
// that more than one thread touches are atomics; the node and user
// records live in shared segments (other processes read them too) and are
// reached through the two pointers below.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/node_config.h"
#include "common/user_rec.h"

// line_type values.
inline constexpr std::uint8_t LINE_SERIAL = 0;
inline constexpr std::uint8_t LINE_CONSOLE = 1;
inline constexpr std::uint8_t LINE_PIPE = 2;

// ---- the line, the node and the caller ----
// line_type, caller_handle and log_handle are the file layer's own
// (file_state()), so the layer and the session never disagree.
extern std::atomic<int>& line_type;
extern std::atomic<int>& caller_handle;         // the caller's line
extern std::atomic<std::uint16_t> node_number;  // NODE, or the console node
extern node_config* node_cfg;                   // the node's shared image
extern user_rec* online_user;                   // the caller's shared record
// Guards this process's reads and writes of the multi-byte run-time
// fields and user counters that several session threads share (minute
// counters, status lines).  The supervisor does not take it.
extern std::mutex node_guard;

// ---- session flags ----
extern std::atomic<bool> logged_on;
extern std::atomic<bool> session_ending;
extern std::atomic<bool> logging_off;
extern std::atomic<bool> local_echo;
extern std::atomic<bool> msg_menu_active;
extern std::atomic<std::uint8_t> cur_msgbase;   // 255 = none
extern std::atomic<std::uint8_t> cur_filebase;  // 255 = none

// ---- output ----
extern std::atomic<bool> unbuffered_output;
extern std::atomic<bool> quiet_output;
extern std::atomic<bool> hardcopy_on;
extern std::atomic<int> hardcopy_handle;
extern std::atomic<bool> ctrl_x_seen;
extern std::atomic<bool> space_seen;
struct colour_pair {
  std::int16_t fore = 7;
  std::int16_t back = 0;
};
extern colour_pair cur_colour;                  // main thread (or chat thread)

// ---- input ----
extern std::atomic<bool> need_text;
extern std::atomic<bool> no_newline;
extern std::atomic<bool> echo_dots;
extern std::atomic<bool> no_leading_digit;
extern std::atomic<bool> stop_checking;
extern std::atomic<bool> playback_on;
extern std::atomic<bool> recording_on;
extern std::atomic<int> play_record_handle;
inline constexpr std::size_t CHAIN_MAX = 80;
// 80 characters, the ";" appended to them, and the terminator.
extern char chain_buffer[CHAIN_MAX + 2];
extern std::atomic<std::uint16_t> more_count;
extern std::atomic<std::uint8_t> peeked_char;
extern std::atomic<bool> chat_request;
extern std::atomic<bool> group_chat_active;
extern std::atomic<bool> sysop_chat_running;    // the sysop-chat semaphore is set

// ---- time ----
extern std::atomic<std::int32_t> last_activity;  // seconds of the day
extern std::atomic<bool> idle_warned;
extern std::atomic<std::int32_t> call_minutes_left;
extern std::atomic<std::int32_t> call_cap;
extern std::atomic<std::int32_t> call_minutes_used;
extern std::atomic<bool> time_hold;
// This logon's date "MM/DD/YYYY" and time "HH:MM" (set by the logon).
extern char logon_date[11];
extern char logon_time[6];

// ---- activity log ----
extern std::atomic<int>& log_handle;
extern std::atomic<int> printer_handle;
extern std::atomic<bool> log_paused;

// shared_byte, set_shared_byte, shared_char: common/node_config.h.
