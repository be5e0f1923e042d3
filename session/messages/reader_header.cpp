// The message header, the separator, the hardcopy-aware output and the
// thread searches.
#include <vector>

#include "common/caller_text.h"
#include "common/dates.h"
#include "common/file_layer.h"
#include "common/msg_db.h"
#include "common/msg_ref.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/messages/messages.h"
#include "session/messages/reader.h"

namespace {

// Prints the header of cur_msg and searches the current message base for earlier records of its
// thread. Header output goes through hc_string and its companions, which ask hardcopy() at each
// call whether text belongs in the hardcopy file or with the caller, so one routine serves both.
// The searches read msg.dat in pieces of up to THREAD_CHUNK records and use cur_msg and
// cur_msg_pos as their working place. A hit leaves the found record there and a miss may leave an
// unrelated one, so code that still needs the shown message must copy both beforehand.
constexpr std::uint32_t THREAD_CHUNK = 256;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
std::uint32_t here() { return cfg().PARENT_SERNUM; }

bool hardcopy() {
  return session().hardcopy_on.load() && session().hardcopy_handle.load() != platform::NO_HANDLE;
}

// A failed or short write drops the shared handle, which makes hardcopy() false, so the rest of
// the header goes to the caller. The file is not closed here: the hardcopy command keeps its own
// copy of the handle for that.
void hc_write(std::string_view text) {
  std::size_t n = 0;
  if (file_write(session().hardcopy_handle.load(), text.data(), text.size(), n) != 0 || n != text.size())
    session().hardcopy_handle = platform::NO_HANDLE;
}

// "/ID (First Middle Last)" with the [CoSysop] / [Sysop] mark.
std::string local_user(std::int32_t id) {
  user_rec u{};
  // A negative ID, a closed user file or a failed read leaves KNOWN false, so a zeroed record
  // earns no sysop mark even when SYSOP_MAIL_LVL is 0.
  bool known = id >= 0 && logon().userdb.is_open() &&
               logon().userdb.read(static_cast<std::uint32_t>(id), u) == 0;
  std::string names = str_printf("%s %s %s", std::string(field_text(u.FIRSTNAME)).c_str(),
                                 std::string(field_text(u.MIDDLENAME)).c_str(),
                                 std::string(field_text(u.LASTNAME)).c_str());
  squeeze_once(names);
  std::string out = str_printf("/%ld (%s)", static_cast<long>(id), names.c_str());
  if (known && int(u.LEVEL) >= int(cfg().SYSOP_MAIL_LVL)) out += id == 0 ? " [Sysop]" : " [CoSysop]";
  return out;
}

std::string user_names(std::int32_t id) {
  user_rec u{};
  // The ID may be -1, the addressee ALL of a forwarded message. It is not looked up, and the names
  // then come from the zeroed record.
  if (id >= 0 && logon().userdb.is_open()) (void)logon().userdb.read(static_cast<std::uint32_t>(id), u);
  std::string names = str_printf("%s %s %s", std::string(field_text(u.FIRSTNAME)).c_str(),
                                 std::string(field_text(u.MIDDLENAME)).c_str(),
                                 std::string(field_text(u.LASTNAME)).c_str());
  squeeze_once(names);
  return names;
}

// An empty VALUE still switches to colour 15, so whatever is printed next appears as the value;
// sender_line and addressee_line rely on this.
void labelled(std::string_view label, std::string_view value) {
  hc_colour(10, 0);
  hc_string(label);
  hc_colour(15, 0);
  hc_string(value);
}

// The names and subjects of a message came from its writer (or another
// system): shown only as text.
template <std::size_t N>
std::string writer_text(const char (&field)[N]) {
  return shown_caller_text(field_text(field));
}

// User 7 of system 12 shows as $12/7 with the name carried in the message, because the local user
// file can only name users of this system.
void sender_line(const msg_rec& m) {
  labelled("FROM: ", "");
  if (m.FROM == -1)
    hc_line(m.FROM_PSERNUM == here() ? std::string("VORLAN BBS") : writer_text(m.FROM_USERNAME));
  else if (m.FROM_PSERNUM == here())
    hc_line(local_user(m.FROM));
  else
    hc_line(str_printf("$%lu/%ld [%s]", static_cast<unsigned long>(m.FROM_PSERNUM), static_cast<long>(m.FROM),
                       writer_text(m.FROM_USERNAME).c_str()));
}

void addressee_line(const msg_rec& m) {
  labelled("  TO: ", "");
  const bool remote = m.TO_PSERNUM != here();
  // Tested first because TO picks a group here, 0 the sysops and other values everyone; the
  // branches below would take it for a user ID.
  if (m.TO_PSERNUM == MSG_TO_ALL_SYSTEMS) {
    hc_string(m.TO == 0 ? "$BROADCAST/SYSOPs" : "$BROADCAST/ALL");
  } else if (m.TO == -1) {
    if (remote) {
      hc_colour(6, 0);
      hc_string(str_printf("$%lu/ALL", static_cast<unsigned long>(m.TO_PSERNUM)));
      hc_colour(15, 0);
    } else {
      hc_string("ALL");
    }
  } else if (!remote) {
    hc_string(local_user(m.TO));
  } else {
    // User 0 of system 12 shows as "$12/0 [sysop] <unsent>" until SENT is set.
    hc_string(str_printf("$%lu/%ld", static_cast<unsigned long>(m.TO_PSERNUM), static_cast<long>(m.TO)));
    if (m.TO == 0) hc_string(" [sysop]");
  }
  if (remote) hc_string(m.SENT ? " <sent>" : " <unsent>");
  hc_string("\r\n");
}

// The thread's test of record R against the message M the search began with.
bool same_thread(const msg_rec& r, const msg_rec& m, const platform::DateTime& today) {
  if (r.MSGBASE != m.MSGBASE || r.DELETED != 0 || to_upper(r.CONF) != to_upper(m.CONF)) return false;
  if (field_text(r.SUBJECT) != field_text(m.SUBJECT) || msg_expired(r, today)) return false;
  const auto id = static_cast<std::int32_t>(logon().user_id);
  // A private record matches only for its addressee on this system. Even its sender does not find
  // it through a thread search.
  return r.PRIVATE == 0 || (r.TO == id && r.TO_PSERNUM == here());
}

// Reads positions FIRST..LAST (either way, inclusive) in chunks; the
// first that matches cur_msg's thread.
std::int64_t thread_search(std::int64_t first, std::int64_t last) {
  messages_state& s = messages();
  // A copy, because the loop overwrites cur_msg with each record it examines while same_thread
  // must keep comparing with the starting one.
  const msg_rec start = s.cur_msg;
  const platform::DateTime today = platform::now_local();
  const int step = first <= last ? 1 : -1;
  std::vector<msg_rec> chunk;
  for (std::int64_t i = first; step > 0 ? i <= last : i >= last;) {
    // LO..HI is the piece that begins or ends at I, cut off at LAST. Going back from 299 to 0, the
    // pieces are 44..299 and then 0..43. Element 0 of the chunk is always position LO, whichever
    // way the walk goes.
    std::int64_t lo = step > 0 ? i : std::max<std::int64_t>(last, i - THREAD_CHUNK + 1);
    std::int64_t hi = step > 0 ? std::min<std::int64_t>(last, i + THREAD_CHUNK - 1) : i;
    if (bases().msgdb.read_range(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi - lo + 1), chunk) !=
            0 ||
        chunk.empty())
      return -1;
    for (std::int64_t j = i; j >= lo && j <= hi && j - lo < std::int64_t(chunk.size()); j += step) {
      s.cur_msg = chunk[static_cast<std::size_t>(j - lo)];
      s.cur_msg_pos = static_cast<std::uint32_t>(j);
      if (same_thread(s.cur_msg, start, today)) return j;
    }
    i = step > 0 ? hi + 1 : lo - 1;
  }
  return -1;
}

}  // namespace

void hc_colour(int fore, int back) {
  if (!hardcopy()) set_colour(fore, back);
}

void hc_string(std::string_view text) {
  if (hardcopy()) hc_write(text);
  else put_string(text);
}

void hc_line(std::string_view text) {
  if (!hardcopy()) {
    put_line(text);
    return;
  }
  hc_write(text);
  hc_write("\r\n");
}

void hc_char(char c) {
  if (hardcopy()) hc_write(std::string_view(&c, 1));
  else put_char(c);
}

void print_separator() { hc_string("-----------------------------------------------------------\r\n"); }

void show_msg_header() {
  msg_rec& m = messages().cur_msg;
  const char dateformat = me().DATEFORMAT;
  if (shared_byte(cfg().SESSION_ACTIVITY) != ACTIVITY_EDITOR) hc_string("\r\n");
  const char conf = to_upper(m.CONF);
  // A conference outside A to Z has no slot; its name is left empty instead of indexing outside
  // conf_names.
  const int slot = conf >= 'A' && conf <= 'Z' ? conf - 'A' : -1;
  labelled("MSGBASE: ", "");
  hc_colour(11, 0);
  hc_string(str_printf("%u ", unsigned(m.MSGBASE)));
  hc_colour(10, 0);
  hc_string("CONF: ");
  hc_colour(11, 0);
  hc_string(std::string(1, conf) + " ");
  hc_colour(15, 0);
  hc_line(slot >= 0 ? bases().conf_names[slot] : std::string());
  labelled("SUBJ: ", m.ISREPLY ? "(R) " : "");
  hc_line(writer_text(m.SUBJECT));
  sender_line(m);
  addressee_line(m);
  labelled("DATE: ", date_to_user(field_text(m.DATE), dateformat));
  labelled("  TIME: ", field_text(m.TIME));
  if (m.TO >= 0 && m.RECEIVED) {
    hc_colour(14, 0);
    hc_string(" (RECEIVED " + date_to_user(field_text(m.RCVDATE), dateformat) + " " +
              std::string(field_text(m.RCVTIME)) + ")");
  }
  hc_string("\r\n");
  if (m.PRIVATE) {
    hc_colour(10, 0);
    hc_string("<PRIVATE>");
  } else {
    labelled("TIMES READ: ", str_printf("%d", int(m.TIMESREAD)));
  }
  // Raised after the count is printed, so the header tells the showings before this one: 4 is
  // printed and 5 stays in memory. Private messages are counted too, though their header hides the
  // number.
  m.TIMESREAD = m.TIMESREAD + 1;
  labelled("   REF # ", ref_shown_form(field_text(m.FILENAME)));
  if (m.EXPDATE[0] != 0) labelled("   EXPIRES: ", date_to_user(field_text(m.EXPDATE), dateformat));
  hc_string("\r\n");
  hc_colour(12, 0);
  auto original = [&](const char* tag, const char* copy) {
    // For mail to this system NUM holds the ID of the earlier addressee, as store_copy leaves it.
    // An address on another system gets only the general wording.
    if (m.TO_PSERNUM != here())
      hc_line(str_printf("%s This is a %s", tag, copy));
    else
      hc_line(str_printf("%s Original to /%ld (%s)", tag, static_cast<long>(m.NUM), user_names(m.NUM).c_str()));
  };
  if (m.FORWARD) original("<FWD>", "Forwarded message");
  if (m.CC) original("<CC>", "Carbon Copy");
  hc_line("\r\n");
}

// Runs upward from position 0, so the first hit is the earliest; find_thread_prev runs downward,
// so its first hit is the nearest. At position 0 or without a position nothing lies before, and
// cur_msg stays untouched.
std::int64_t find_thread_origin() {
  messages_state& s = messages();
  if (s.cur_msg_pos == NO_MSG_POS || s.cur_msg_pos == 0) return -1;
  return thread_search(0, std::int64_t(s.cur_msg_pos) - 1);
}

std::int64_t find_thread_prev() {
  messages_state& s = messages();
  if (s.cur_msg_pos == NO_MSG_POS || s.cur_msg_pos == 0) return -1;
  return thread_search(std::int64_t(s.cur_msg_pos) - 1, 0);
}

int known_systems_hook(std::uint32_t) { return 0; }

std::string inert_text(std::string_view text, char command) {
  std::string out;
  for (char c : text) {
    out += c;
    // With '@' as the command character, "a@b" becomes "a@@b".
    if (command != 0 && c == command) out += c;
  }
  return out;
}
