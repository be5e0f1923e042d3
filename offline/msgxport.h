#pragma once
// msgxport: the export packet of one message base for one user, the
// messages he may read of the chosen areas, dates and kind, written as
// one text file that the offline reader takes home.  Each exported
// message counts as read once more.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace offline {

// Checks DATE ("MM/DD/YYYY" or "DD.MM.YYYY") and makes it MM/DD/YYYY;
// false after the message on OUT.
[[nodiscard]] bool check_date(std::string& date, std::ostream& out);
// 1 when MM/DD/YYYY A is later than B, -1 when earlier, 0 when the same.
[[nodiscard]] int compare_dates(std::string_view a, std::string_view b);
// DATE for display in format FMT ('U' MM/DD/YYYY, 'E' DD.MM.YYYY).
[[nodiscard]] std::string format_date(std::string_view date, char fmt);

// TITLE in its box: an empty line and five lines, centred in 74 columns.
[[nodiscard]] std::string boxed_title(std::string_view title);

// A message's text as it goes into a packet: every line that the reader
// would take as beginning with the 77 dashes that end a message gets a
// blank in front, and the text ends with a line end.
[[nodiscard]] std::string packet_text(std::string_view text);

// The whole run: ARGS are the command line's words after the program's
// name, OUT gets the program's messages, NOW is the moment of writing.
// 0 when the packet was written, 1 on every error.
[[nodiscard]] int msgxport(const std::vector<std::string>& args, std::ostream& out,
                           const platform::DateTime& now);

}  // namespace offline
