#include "session/core/globals.h"

#include "common/file_layer_hooks.h"
#include "platform/rc.h"

std::atomic<int>& line_type = file_state().line_type;
std::atomic<int>& caller_handle = file_state().caller_handle;
std::atomic<std::uint16_t> node_number{0};
node_config* node_cfg = nullptr;
user_rec* online_user = nullptr;
std::mutex node_guard;

std::atomic<bool> logged_on{false};
std::atomic<bool> session_ending{false};
std::atomic<bool> logging_off{false};
std::atomic<bool> local_echo{false};
std::atomic<bool> msg_menu_active{false};
std::atomic<std::uint8_t> cur_msgbase{255};
std::atomic<std::uint8_t> cur_filebase{255};

std::atomic<bool> unbuffered_output{false};
std::atomic<bool> quiet_output{false};
std::atomic<bool> hardcopy_on{false};
std::atomic<int> hardcopy_handle{platform::NO_HANDLE};
std::atomic<bool> ctrl_x_seen{false};
std::atomic<bool> space_seen{false};
colour_pair cur_colour;

std::atomic<bool> need_text{true};
std::atomic<bool> no_newline{false};
std::atomic<bool> echo_dots{false};
std::atomic<bool> no_leading_digit{false};
std::atomic<bool> stop_checking{false};
std::atomic<bool> playback_on{false};
std::atomic<bool> recording_on{false};
std::atomic<int> play_record_handle{platform::NO_HANDLE};
char chain_buffer[CHAIN_MAX + 2] = {};
std::atomic<std::uint16_t> more_count{0};
std::atomic<std::uint8_t> peeked_char{0};
std::atomic<bool> chat_request{false};
std::atomic<bool> group_chat_active{false};
std::atomic<bool> sysop_chat_running{false};

std::atomic<std::int32_t> last_activity{0};
std::atomic<bool> idle_warned{false};
std::atomic<std::int32_t> call_minutes_left{0};
std::atomic<std::int32_t> call_cap{0};
std::atomic<std::int32_t> call_minutes_used{0};
std::atomic<bool> time_hold{false};
char logon_date[11] = {};
char logon_time[6] = {};

std::atomic<int>& log_handle = file_state().log_handle;
std::atomic<int> printer_handle{platform::NO_HANDLE};
std::atomic<bool> log_paused{false};
