#pragma once
// The reply packet as the host reads it: a keyword header up to
// "- - - - - -", then messages, each a few keyword lines, "ORIGINAL REF#: "
// and its text up to a line of dashes.  Keywords are found anywhere in a
// line; lines are read at 100 bytes and cleaned.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace offline {

inline constexpr std::size_t REPLY_LINE_MAX = 100;
inline constexpr std::size_t REPLY_TEXT_MAX = 72;    // a text line is cut here
inline constexpr std::size_t REPLY_SUBJECT_MAX = 60;
inline constexpr std::size_t REPLY_REF_MAX = 11;     // a REF# as it is shown
inline constexpr int REPLY_END_DASHES = 75;          // a line holding these ends a text

struct ReplyHeader {
  std::string sysop_name;
  std::string system_name;
  std::string user_name;
  std::optional<std::uint32_t> user_id;  // none when missing or not a 32-bit number
  unsigned base = 0;
  std::uint32_t system_number = 0;       // 0: not given
  bool ended = false;                    // the "- - - - - -" line was met
};

// An addressee: "/id" of this system or "$system/id" of another; id -1 is
// ALL.  Anything else does not parse.
struct ReplyAddressee {
  bool other_system = false;
  std::uint32_t system = 0;
  std::int64_t id = 0;
};
[[nodiscard]] std::optional<ReplyAddressee> parse_addressee(std::string_view text);

struct ReplyMessage {
  std::string subject;
  std::string to;         // the text after "TO: ", as written
  bool is_private = false;
  bool receipt = false;
  std::string reference;  // blanks removed
  std::vector<std::string> lines;  // each at most REPLY_TEXT_MAX
};

// A reference of a new message: a letter and ten zeros.
[[nodiscard]] bool is_new_message_ref(std::string_view ref);

class ReplyReader {
 public:
  explicit ReplyReader(std::string_view bytes) : bytes_(bytes) {}
  // The header from the start of the packet.
  [[nodiscard]] ReplyHeader header();
  // The next message; false when no "ORIGINAL REF#: " line is left.  Every
  // message starts from nothing: nothing carries over from the one before.
  [[nodiscard]] bool next(ReplyMessage& m);

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace offline
