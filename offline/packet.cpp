/*
 * Reads the header of a mail packet into a PacketHeader, takes addresses and references from
 * message lines, and builds the text of a reply packet. read_packet_header comes first: it leaves
 * in header_end the place where the messages begin, and its result supplies the names and numbers
 * for reply_packet_header. is_message_end recognises the line of dashes with which
 * reply_packet_message closes a message, so both rest on MESSAGE_END_DASHES.
 */
#include "offline/packet.h"

#include <cstdlib>

#include "common/ftext.h"
#include "common/offline_text.h"
#include "common/text.h"

namespace offline {

namespace {

// Stops at the first character that is no digit. No digits at all give 0, the same as a real 0.
unsigned long leading_number(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    digits += c;
  }
  return digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 10);
}

void take_system_name(std::string_view line, PacketHeader& h) {
  std::string rest = after_keyword(line, "* ");
  auto end = rest.find(" *");
  if (end != std::string::npos) rest.resize(end);
  // The empty rows of the title box also hold "* " but go on with blanks. Without this test the
  // row below the title would wipe out the name.
  if (rest.empty() || rest[0] == ' ') return;
  if (rest.size() > 40) rest.resize(40);
  h.system_name = rest;
}

void take_area(std::string entry, PacketHeader& h) {
  if (is_blank(entry)) return;
  collapse_blanks(entry);
  char letter = to_upper(entry[0]);
  if (letter < 'A' || letter > 'Z') return;
  entry[0] = letter;
  if (entry.size() > 50) entry.resize(50);
  // The letter was checked to be A to Z, so the index is 0 to 25. "B - Programming" goes to entry
  // 1, and a second line for B replaces the first.
  h.areas[static_cast<std::size_t>(letter - 'A')] = entry;
}

// The "Created for /" line: true with both the ID and the name found.
bool take_user(std::string_view line, PacketHeader& h) {
  std::string rest = after_keyword(line, "Created for /");
  auto blank = rest.find(' ');
  std::string id = rest.substr(0, blank);
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return false;
  auto open = rest.find('(');
  auto close = open == std::string::npos ? std::string::npos : rest.find(')', open + 1);
  if (close == std::string::npos) return false;
  h.user_id = static_cast<std::int32_t>(std::strtol(id.c_str(), nullptr, 10));
  h.user_name = rest.substr(open + 1, close - open - 1);
  return true;
}

}  // namespace

// Clears H first, then reads until a complete "Created for /" line. If none comes the result is
// false and H keeps what was found so far.
bool read_packet_header(std::string_view bytes, PacketHeader& h) {
  h = PacketHeader{};
  std::size_t pos = 0;
  std::string line;
  bool in_areas = false;
  while (take_packet_line(bytes, pos, line, PACKET_LINE_MAX)) {
    // Inside the list a line is taken as an area whatever it says, so a description holding
    // "Sysop: " cannot change the sysop's name. Only "Created on " ends the list.
    if (in_areas) {
      if (!has_keyword(line, "Created on ")) {
        take_area(line, h);
        continue;
      }
      in_areas = false;
    }
    if (has_keyword(line, "* ")) {
      take_system_name(line, h);
    } else if (has_keyword(line, "MSGBASE: ")) {
      unsigned long b = leading_number(after_keyword(line, "MSGBASE: "));
      // A number above 255 is ignored and the base keeps its initial value.
      if (b <= 255) h.base = static_cast<unsigned>(b);
    } else if (has_keyword(line, "PSERNUM: ")) {
      long n = std::strtol(after_keyword(line, "PSERNUM: ").c_str(), nullptr, 10);
      h.system_number = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    } else if (has_keyword(line, "Sysop: ")) {
      h.sysop_name = after_keyword(line, "Sysop: ");
      collapse_blanks(h.sysop_name);
      trim_blanks(h.sysop_name);
    } else if (has_keyword(line, "for message areas:") || has_keyword(line, "for message area:")) {
      in_areas = true;
    } else if (has_keyword(line, "Created for /") && take_user(line, h)) {
      // POS already stands behind this line, where the messages start.
      h.header_end = pos;
      return true;
    }
  }
  return false;
}

std::string area_letters(const PacketHeader& h) {
  std::string s;
  for (std::size_t i = 0; i < h.areas.size(); ++i)
    if (!h.areas[i].empty()) s += static_cast<char>('A' + i);
  return s;
}

// Gives -1 without a slash, but 0 for a slash with no digit after it.
std::int32_t id_after_slash(std::string_view line) {
  auto slash = line.find('/');
  if (slash == std::string_view::npos) return -1;
  return static_cast<std::int32_t>(leading_number(line.substr(slash + 1)));
}

// "/7 (DORA SEVEN)" gives ID 7 and leaves the system as it was set at first; "$777/5" gives system
// 777 and ID 5. A "$" form with a part missing or not numeric returns the target untouched, never
// half filled.
ReplyTarget reply_target_of(std::string_view from_line) {
  ReplyTarget t;
  std::string value = after_keyword(from_line, "FROM: ");
  std::size_t lead = value.find_first_not_of(' ');
  if (lead == std::string::npos) return t;
  value.erase(0, lead);
  if (value[0] != '$') {
    t.id = id_after_slash(value);
    return t;
  }
  const std::size_t slash = value.find('/');
  const std::string sys = value.substr(1, slash == std::string::npos ? 0 : slash - 1);
  if (slash == std::string::npos || sys.empty() || sys.find_first_not_of("0123456789") != std::string::npos) return t;
  const std::string rest = value.substr(slash + 1);
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') return t;
  t.system = static_cast<std::uint32_t>(std::strtoul(sys.c_str(), nullptr, 10));
  t.id = static_cast<std::int32_t>(leading_number(rest));
  return t;
}

// Cuts to 12 characters without trimming, so a shorter reference can keep a blank from the rest of
// the line.
std::string reference_of(std::string_view line) {
  std::string ref = after_keyword(line, "# ");
  if (ref.size() > 12) ref.resize(12);
  upper_string(ref);
  return ref;
}

// Only the first 77 characters count: a longer run, or text after the dashes, still ends the
// message.
bool is_message_end(std::string_view line) {
  return line.size() >= MESSAGE_END_DASHES &&
         line.substr(0, MESSAGE_END_DASHES).find_first_not_of('-') == std::string_view::npos;
}

std::string reply_packet_header(const PacketHeader& h) {
  return str_printf("SYSOPNAME: %s\r\nBBSNAME: %s\r\nUSERNAME: %s\r\nUSERID: /%lu\r\nMSGBASE: %u\r\n"
                    "PSERNUM: %lu\r\n- - - - - -\r\n",
                    h.sysop_name.c_str(), h.system_name.c_str(), h.user_name.c_str(),
                    static_cast<unsigned long>(h.user_id), h.base,
                    static_cast<unsigned long>(h.system_number));
}

// System 0 means the local one and gives "/5"; any other gives "$777/5", the form reply_target_of
// reads. The text lines go out as they are, so the caller must keep the ending dashes out of them.
std::string reply_packet_message(const OutgoingMessage& m) {
  const std::string to = m.to_system != 0
                             ? str_printf("$%lu/%ld", static_cast<unsigned long>(m.to_system), static_cast<long>(m.to))
                             : str_printf("/%ld", static_cast<long>(m.to));
  std::string s = str_printf("SUBJ: %s\r\n  TO: %s\r\nRECEIPT: %c\r\nPRIVATE: %c\r\nORIGINAL REF#: %s\r\n",
                             m.subject.c_str(), to.c_str(), m.receipt ? 'Y' : 'N', m.is_private ? 'Y' : 'N',
                             m.reference.c_str());
  for (const std::string& l : m.lines) s += l + "\r\n";
  s += std::string(MESSAGE_END_DASHES, '-') + "\r\n";
  return s;
}

// User 5 gets "ID5.QIL".
std::string reply_packet_name(std::int32_t user_id) {
  return str_printf("ID%lu.QIL", static_cast<unsigned long>(user_id));
}

}  // namespace offline
