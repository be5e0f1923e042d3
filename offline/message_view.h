#pragma once
// One message of the export packet on the screen: its header lines in
// their colours, and its text with whatever it holds that could drive the
// caller's terminal removed (colour alone stays).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "offline/screen.h"

namespace offline {

struct MessageHead {
  std::string subject;  // without "(R) "
  std::string reference;
  std::int32_t reply_to = -1;
  std::uint32_t reply_system = 0;  // not 0: the sender is a user of that system
  std::size_t text_pos = 0;  // first line after the "REF #" line
};

// Shows the header of the message whose "CONF: " line starts at POS.
[[nodiscard]] MessageHead show_message_header(const Screen& s, std::string_view packet, std::size_t pos);

// A text line of the packet as it may be shown, with CR LF.
[[nodiscard]] std::string shown_text_line(std::string_view line);

}  // namespace offline
