#pragma once
// The export packet as the reader sees it (keyword text, found by
// substring), and the reply packet it writes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace offline {

inline constexpr std::size_t PACKET_LINE_MAX = 100;
inline constexpr int MESSAGE_END_DASHES = 77;

struct PacketHeader {
  std::string system_name;  // at most 40
  std::string sysop_name;
  unsigned base = 0;
  std::uint32_t system_number = 0;
  std::int32_t user_id = -1;
  std::string user_name;
  std::array<std::string, 26> areas;  // "A - name", empty when not in the packet
  std::size_t header_end = 0;         // first byte after the "Created for /" line
};

// Reads the header from the start of BYTES; false when no "Created for /"
// line gives the user's ID and name (the packet was altered).
[[nodiscard]] bool read_packet_header(std::string_view bytes, PacketHeader& h);

// The letters of the areas in the packet.
[[nodiscard]] std::string area_letters(const PacketHeader& h);

// The ID after the first "/" up to the next blank; -1 without a "/".
[[nodiscard]] std::int32_t id_after_slash(std::string_view line);

// Whom a reply to the sender of a "FROM: " line goes to: a user of this
// system ("/id", SYSTEM 0), or of another system ("$system/id [name]"),
// who is never taken for the user of that number here; ID -1 for none.
struct ReplyTarget {
  std::int32_t id = -1;
  std::uint32_t system = 0;
};
[[nodiscard]] ReplyTarget reply_target_of(std::string_view from_line);
// The message's reference from its "REF #" line: after "# ", at most 12
// characters, upper case.
[[nodiscard]] std::string reference_of(std::string_view line);
// True for the line that ends a message.
[[nodiscard]] bool is_message_end(std::string_view line);

struct OutgoingMessage {
  std::string subject;
  std::int32_t to = -1;
  bool receipt = false;
  bool is_private = false;
  std::string reference;
  std::vector<std::string> lines;
  std::uint32_t to_system = 0;  // not 0: TO is a user of that system
};

[[nodiscard]] std::string reply_packet_header(const PacketHeader& h);
[[nodiscard]] std::string reply_packet_message(const OutgoingMessage& m);
[[nodiscard]] std::string reply_packet_name(std::int32_t user_id);

}  // namespace offline
