#pragma once
// What the parts of message entry share among themselves.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgbase_rec.h"
#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/clock.h"

namespace entry_parts {

[[nodiscard]] node_config& cfg();
[[nodiscard]] user_rec& me();
// The caller's user ID as a message's FROM.
[[nodiscard]] std::int32_t caller_id();
// The yes/no answer length: one key with HOTKEYS, else two.
[[nodiscard]] std::uint16_t yes_no_len();
// get_line in answer mode (an empty line is taken, no CR LF of its own)
// and in command mode (an empty Enter ignored, CR LF echoed).
[[nodiscard]] std::string answer_line(std::uint16_t max);
[[nodiscard]] std::string command_line(std::uint16_t max);
// "FIRST MIDDLE LAST" with its first double blank squeezed.
[[nodiscard]] std::string names_of(const user_rec& u);
// cur_msg's DATE and TIME from T.
void stamp_date_time(const platform::DateTime& t);
// Record BASE of msgbase.vln.
[[nodiscard]] bool read_msgbase(unsigned base, msgbase_rec& r);
// The carbon-copy list after a saved message (entry_cc.cpp).
void carbon_copies();

}  // namespace entry_parts
