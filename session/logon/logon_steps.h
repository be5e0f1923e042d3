#pragma once
// What the logon's files share: the node and the caller, the data
// directory, small texts, and the steps after an accepted password.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "common/user_rec.h"

[[nodiscard]] node_config& cfg();
[[nodiscard]] user_rec& me();
// SESSION_DIR.
[[nodiscard]] std::string data_dir();
// A file of PROGRAM_DIR, of DISPLAY_DIR.
[[nodiscard]] std::string program_file(std::string_view name);
[[nodiscard]] std::string display_file(std::string_view name);
// A display file through the seam; false when none was shown.
bool show(const std::string& path_without_extension);

// One line from the caller, at most MAX characters.
[[nodiscard]] std::string read_text(std::uint16_t max);
// Lower case, the first letter upper case.
[[nodiscard]] std::string capitalised(std::string s);
// "FIRST MIDDLE LAST", the first double space made single.
[[nodiscard]] std::string record_name(const user_rec& u);
// "From CITY, STATE, COUNTRY".
[[nodiscard]] std::string from_line(const user_rec& u);
[[nodiscard]] std::string digits_of(std::string_view s);
// Two digits, "/", two digits, "/", four digits.
[[nodiscard]] bool date_shaped(std::string_view d);

// Ends the session program at once with exit code 1 (a key file that
// cannot be used).
[[noreturn]] void fatal_exit();

// The password is accepted: logged on, the caller published for the
// write-back, his marker made, the screen and names set.
void accept_caller();
// One more call on the node's counter; its new value.
[[nodiscard]] std::uint32_t count_call();
// logon_date and logon_time from the clock.
void stamp_logon_now();
// The period accounting of the online record (under node_guard), then in
// mode 0 logon_done; the call's minutes set.
void account_this_period(int mode);

// The online record at the start of a session: the node's run-time
// caller fields reset, a fresh record with no names.
void fresh_online_record(user_rec& u);
