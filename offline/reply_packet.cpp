/*
 * Reads a reply packet line by line and picks out values by keyword. header() has to be called
 * before the first next(), because both advance one shared position; each successful next() then
 * takes one message and leaves the position behind its text. The addressee and reference come back
 * as text, to be judged by parse_addressee() and is_new_message_ref().
 */
#include "offline/reply_packet.h"

#include <cstdlib>

#include "common/ftext.h"
#include "common/offline_text.h"
#include "common/text.h"

namespace offline {

namespace {

// A whole decimal number of at most 32 bits; none for anything else.
std::optional<std::uint32_t> u32_of(std::string_view digits) {
  // The largest 32-bit value, 4294967295, has ten digits. The length limit keeps the conversion
  // itself from overflowing, and the comparison below refuses 4294967296 to 9999999999.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  unsigned long long v = std::strtoull(std::string(digits).c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The digits at the start of TEXT (after leading blanks).
std::string leading_digits(std::string_view text) {
  // "0 (MAIN)" gives "0". Text without a leading number gives an empty string, which u32_of()
  // refuses.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t j = i;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
  return std::string(text.substr(i, j - i));
}

// Only the first character that is not a blank counts, so "yes" is as good as "Y"; an empty value
// means no.
bool yes_value(std::string_view line, std::string_view key) {
  std::string v = after_keyword(line, key);
  remove_spaces(v);
  return !v.empty() && to_upper(v[0]) == 'Y';
}

// The dashes may stand anywhere in the line, so the 77 that quill writes satisfy the 75 needed
// here.
bool ends_text(std::string_view line) { return line.find(std::string(REPLY_END_DASHES, '-')) != std::string_view::npos; }

}  // namespace

// "$77/5" gives system 77 and id 5, "/5" gives id 5 of this system. Blanks are removed first, so "
// / 12 " parses as well.
std::optional<ReplyAddressee> parse_addressee(std::string_view text) {
  std::string t(text);
  remove_spaces(t);
  ReplyAddressee a;
  std::string_view id = t;
  if (!t.empty() && t[0] == '$') {
    auto slash = t.find('/');
    if (slash == std::string::npos) return std::nullopt;
    std::optional<std::uint32_t> sys = u32_of(std::string_view(t).substr(1, slash - 1));
    if (!sys) return std::nullopt;
    a.other_system = true;
    a.system = *sys;
    id = std::string_view(t).substr(slash + 1);
  } else if (!t.empty() && t[0] == '/') {
    id = std::string_view(t).substr(1);
  } else {
    return std::nullopt;
  }
  // Compared as text because u32_of() accepts no sign; this leaves -1 as the one negative id that
  // parses.
  if (id == "-1") {
    a.id = -1;
    return a;
  }
  std::optional<std::uint32_t> n = u32_of(id);
  if (!n || *n > 0x7FFFFFFFu) return std::nullopt;
  a.id = *n;
  return a;
}

// The first character may be anything; only the length of 11 and the ten zeros are checked.
bool is_new_message_ref(std::string_view ref) {
  return ref.size() == REPLY_REF_MAX && ref.substr(1) == "0000000000";
}

ReplyHeader ReplyReader::header() {
  ReplyHeader h;
  std::string line;
  while (take_packet_line(bytes_, pos_, line, REPLY_LINE_MAX)) {
    if (has_keyword(line, "- - - - - -")) {
      h.ended = true;
      break;
    }
    if (has_keyword(line, "SYSOPNAME: ")) {
      h.sysop_name = after_keyword(line, "SYSOPNAME: ");
    } else if (has_keyword(line, "BBSNAME: ")) {
      h.system_name = after_keyword(line, "BBSNAME: ");
    } else if (has_keyword(line, "USERNAME: ")) {
      h.user_name = after_keyword(line, "USERNAME: ");
    } else if (has_keyword(line, "USERID: /")) {
      std::string rest = after_keyword(line, "USERID: /");
      trim_blanks(rest);
      h.user_id = u32_of(rest);
    } else if (has_keyword(line, "MSGBASE: ")) {
      std::optional<std::uint32_t> b = u32_of(leading_digits(after_keyword(line, "MSGBASE: ")));
      // A base that is missing, malformed or above 255 becomes 0, so "300" reads as 0.
      h.base = b && *b <= 255 ? *b : 0;
    } else if (has_keyword(line, "PSERNUM: ")) {
      std::optional<std::uint32_t> n = u32_of(leading_digits(after_keyword(line, "PSERNUM: ")));
      h.system_number = n ? *n : 0;
    }
  }
  return h;
}

bool ReplyReader::next(ReplyMessage& m) {
  m = ReplyMessage{};
  std::string line;
  // The keyword lines may come in any order, but the reference must be last, since the text starts
  // right after it.
  while (take_packet_line(bytes_, pos_, line, REPLY_LINE_MAX)) {
    if (has_keyword(line, "SUBJ: ")) {
      m.subject = after_keyword(line, "SUBJ: ");
      // Leading blanks go before the cut, so they do not use up any of the 60 characters.
      std::size_t lead = m.subject.find_first_not_of(' ');
      m.subject.erase(0, lead == std::string::npos ? m.subject.size() : lead);
      if (m.subject.size() > REPLY_SUBJECT_MAX) m.subject.resize(REPLY_SUBJECT_MAX);
    }
    if (has_keyword(line, "TO: /") || has_keyword(line, "TO: $")) m.to = after_keyword(line, "TO: ");
    if (has_keyword(line, "PRIVATE: ")) m.is_private = yes_value(line, "PRIVATE: ");
    if (has_keyword(line, "RECEIPT: ")) m.receipt = yes_value(line, "RECEIPT: ");
    if (has_keyword(line, "ORIGINAL REF#: ")) {
      m.reference = after_keyword(line, "ORIGINAL REF#: ");
      remove_spaces(m.reference);
      // Text lines are taken here without a keyword search, so a quoted "SUBJ: " stays text. If
      // the bytes run out before the dashes, what was read still counts as a message.
      while (take_packet_line(bytes_, pos_, line, REPLY_LINE_MAX) && !ends_text(line)) {
        if (line.size() > REPLY_TEXT_MAX) line.resize(REPLY_TEXT_MAX);
        m.lines.push_back(line);
      }
      return true;
    }
  }
  return false;
}

}  // namespace offline
