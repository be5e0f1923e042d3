#pragma once
// The session's shared state: every value the session's threads share,
// in one struct and under the names the rest of the session uses.  Values
// that more than one thread touches are atomics; the node and user
// records live in shared segments (other processes read them too) and are
// reached through the two pointers below.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/file_layer_hooks.h"
#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/rc.h"

// line_type values.
inline constexpr std::uint8_t LINE_SERIAL = 0;
inline constexpr std::uint8_t LINE_CONSOLE = 1;
inline constexpr std::uint8_t LINE_PIPE = 2;

inline constexpr std::size_t CHAIN_MAX = 80;

struct colour_pair {
  std::int16_t fore = 7;
  std::int16_t back = 0;
};

struct session_state {
  // ---- the line, the node and the caller ----
  // line_type, caller_handle and log_handle are the file layer's own
  // (file_state()), so the layer and the session never disagree.
  std::atomic<int>& line_type = file_state().line_type;
  std::atomic<int>& caller_handle = file_state().caller_handle;  // the caller's line
  std::atomic<std::uint16_t> node_number{0};  // NODE, or the console node
  node_config* node_cfg = nullptr;  // the node's shared image
  user_rec* online_user = nullptr;  // the caller's shared record
  // Guards this process's reads and writes of the multi-byte run-time
  // fields and user counters that several session threads share (minute
  // counters, status lines).  The supervisor does not take it.
  std::mutex node_guard;
  // The previous caller on this node (CALLER_NAME, CALLER_PLACE as they
  // stood when this session started; the logon overwrites them).
  char previous_caller_name[sizeof(node_config::CALLER_NAME)] = {};
  char previous_caller_place[sizeof(node_config::CALLER_PLACE)] = {};

  // ---- session flags ----
  std::atomic<bool> logged_on{false};
  std::atomic<bool> session_ending{false};
  std::atomic<bool> logging_off{false};
  std::atomic<bool> local_echo{false};
  std::atomic<bool> msg_menu_active{false};
  std::atomic<std::uint8_t> cur_msgbase{255};  // 255 = none
  std::atomic<std::uint8_t> cur_filebase{255};  // 255 = none
  // The scrambling key byte of message and display-file texts (0: none).
  std::atomic<std::uint8_t> text_key{0};
  // Id of the thread that ends the session (0 while none does).
  std::atomic<int> ending_thread{0};

  // ---- output ----
  std::atomic<bool> unbuffered_output{false};
  std::atomic<bool> quiet_output{false};
  std::atomic<bool> hardcopy_on{false};
  std::atomic<int> hardcopy_handle{platform::NO_HANDLE};
  std::atomic<bool> ctrl_x_seen{false};
  std::atomic<bool> space_seen{false};
  colour_pair cur_colour;  // main thread (or chat thread)

  // ---- input ----
  std::atomic<bool> need_text{true};
  std::atomic<bool> no_newline{false};
  std::atomic<bool> echo_dots{false};
  std::atomic<bool> no_leading_digit{false};
  std::atomic<bool> stop_checking{false};
  std::atomic<bool> playback_on{false};
  std::atomic<bool> recording_on{false};
  std::atomic<int> play_record_handle{platform::NO_HANDLE};
  // 80 characters, the ";" appended to them, and the terminator.
  char chain_buffer[CHAIN_MAX + 2] = {};
  std::atomic<std::uint16_t> more_count{0};
  std::atomic<std::uint8_t> peeked_char{0};
  std::atomic<bool> chat_request{false};
  std::atomic<bool> group_chat_active{false};
  std::atomic<bool> sysop_chat_running{false};  // the sysop-chat semaphore is set

  // ---- time ----
  // The caller's last input or output, on the monotonic clock (ms): the
  // idle time never depends on the time of day, nor on when a thread
  // that looks at it got the line.
  std::atomic<std::int64_t> last_activity{0};
  std::atomic<bool> idle_warned{false};
  std::atomic<std::int32_t> call_minutes_left{0};
  std::atomic<std::int32_t> call_cap{0};
  std::atomic<std::int32_t> call_minutes_used{0};
  std::atomic<bool> time_hold{false};
  // This logon's date "MM/DD/YYYY" and time "HH:MM" (set by the logon).
  char logon_date[11] = {};
  char logon_time[6] = {};

  // ---- activity log ----
  std::atomic<int>& log_handle = file_state().log_handle;
  std::atomic<int> printer_handle{platform::NO_HANDLE};
  std::atomic<bool> log_paused{false};

  // ---- usage record ----
  std::atomic<int> usedb_handle{platform::NO_HANDLE};  // usechart.dat

  // Every value back to its start (the file layer's included).  No
  // session thread may run meanwhile.
  void reset();
};

[[nodiscard]] session_state& session();

// Copies the node's caller fields as the previous caller's, once the
// node's image is attached and before the logon publishes this caller.
void keep_previous_caller();

// The whole session back to its start: the shared state above and the
// state of every room of the session core (line, output, input, snoop,
// activity log, usage record, seams).  For tests, which run many sessions
// in one process; the program itself starts fresh.
void reset_session();

// shared_byte, set_shared_byte, shared_char: common/node_config.h.
