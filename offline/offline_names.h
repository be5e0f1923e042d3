#pragma once
// How the offline mail programs name users, the sysop and dates.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "common/user_rec.h"

namespace offline {

// FIRSTNAME MIDDLENAME LASTNAME, blanks collapsed.
[[nodiscard]] std::string user_names(const user_rec& u);
// "/ID (NAMES)"; with MAIL_SYSOP " [Sysop]" for user 0 (the whole 32-bit
// ID, never its low byte) and " [CoSysop]" for any other; with CUT at
// most 79 characters.
[[nodiscard]] std::string user_line(std::uint32_t id, std::string_view names, bool mail_sysop, bool cut);
// SYSOP_FIRST, SYSOP_MIDDLE and SYSOP_LAST with a blank between each; a
// middle name that is empty, or begins with "X" or a blank, left out
// (both blanks stay).
[[nodiscard]] std::string sysop_line(const node_config& c);
// "Sun" .. "Sat" for 0 .. 6; "Jan" .. "Dec" for 1 .. 12 ("???" outside).
[[nodiscard]] const char* weekday_name(int weekday);
[[nodiscard]] const char* month_name(int month);

}  // namespace offline
