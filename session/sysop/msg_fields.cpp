// The message editor's record screen and its field edits.
#include <cstdlib>
#include <cstring>

#include "common/copy_file.h"
#include "common/dates.h"
#include "common/file_layer.h"
#include "common/msg_text.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "platform/clock.h"
#include "session/menus/bases.h"
#include "session/display/display.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/logon/logon_steps.h"
#include "session/line/output.h"
#include "session/menus/user_search.h"
#include "session/messages/messages.h"
#include "session/sysop/record_line.h"
#include "session/sysop/msg_editor.h"
#include "session/sysop/msg_editor_parts.h"

namespace msg_editor_detail {

// Opens user.dat anew for each call. A file that cannot be opened counts as 0 users, which edit_id
// turns into a last ID of -1.
std::uint32_t user_count() {
  RecordFile<user_rec> users;
  if (users.open(user_dat_path(data_dir()), "USER", platform::OPEN_ACTION_OPEN_IF_EXISTS) != 0) return 0;
  return users.count();
}

// The display state is filled from M before show_file runs, so that the text is shown under this
// message's own MSGXCMD and sender. Only message_mode is put back afterwards; the three msg_
// fields keep the values of M.
bool show_text(const msg_rec& m) {
  display_state& d = display();
  d.message_mode = true;
  d.msg_cmd_char = m.MSGXCMD;
  d.msg_from = m.FROM;
  d.msg_from_sernum = m.FROM_PSERNUM;
  const bool shown = show_file(msg_text_path(bases().msg_text_dir, to_upper(m.CONF), field_text(m.FILENAME))) != 0;
  d.message_mode = false;
  return shown;
}

// The edits of these two fields write the record to msg.dat themselves, through move_and_write.
// The other edits change only the current message in memory.
bool moved_already(std::string_view name) { return name == "CONF" || name == "MSGBASE"; }

}  // namespace msg_editor_detail

namespace {

using msg_editor_detail::user_count;

// The one shared current message. The edits below change it in place, so a reference taken from
// here sees their result at once.
msg_rec& cur() { return messages().cur_msg; }
std::uint32_t here() { return cfg().PARENT_SERNUM; }
char yn(std::uint8_t v) { return v ? 'Y' : 'N'; }
void bell() { put_char('\a'); }
const char* date_format() { return me().DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY"; }

std::string text(std::string_view t) { return std::string(t); }

// "(FIRST MIDDLE LAST)" of user ID from user.dat.
std::string names_of(std::int32_t id) {
  RecordFile<user_rec> users;
  user_rec u{};
  // The user ID is also the record position in user.dat. A negative ID such as -1 is refused
  // before the cast, which would turn it into a huge position.
  if (id < 0 || users.open(user_dat_path(data_dir()), "USER", platform::OPEN_ACTION_OPEN_IF_EXISTS) != 0 ||
      users.read(std::uint32_t(id), u) != 0)
    return "(?)";
  std::string s = "(" + text(field_text(u.FIRSTNAME)) + " " + text(field_text(u.MIDDLENAME)) + " " +
                  text(field_text(u.LASTNAME)) + ")";
  // An empty MIDDLENAME leaves two blanks between the first and the last name.
  squeeze_once(s);
  return s;
}

// Three forms: the system itself for FROM -1, "/12 (names)" for a user of this system, and
// "$serial/12 (name)" for a user elsewhere. Only local names are looked up in user.dat; a remote
// sender's ID means nothing there, so the name carried in the message is used.
std::string sender(const msg_rec& m) {
  auto ul = [](auto v) { return static_cast<unsigned long>(v); };
  if (m.FROM == -1) {
    std::string s = "VORLAN BBS";
    if (m.FROM_PSERNUM != m.TO_PSERNUM) s += str_printf(" (System %lu)", ul(m.FROM_PSERNUM));
    return s;
  }
  if (m.FROM_PSERNUM == here()) return str_printf("/%lu ", ul(std::uint32_t(m.FROM))) + names_of(m.FROM);
  return str_printf("$%lu/%lu (%s)", ul(m.FROM_PSERNUM), ul(std::uint32_t(m.FROM)), text(field_text(m.FROM_USERNAME)).c_str());
}

// Mirrors sender for the receiving side, with -1 standing for ALL. User 0 of another system is
// shown as SYSOP and user 0 of all systems as SYSOPs, while a local user 0 is looked up like any
// other user.
std::string addressee(const msg_rec& m) {
  auto ul = [](auto v) { return static_cast<unsigned long>(v); };
  if (m.TO == -1) {
    std::string s = "ALL";
    if (m.FROM_PSERNUM != m.TO_PSERNUM) {
      s += str_printf(" (System %lu)", ul(m.TO_PSERNUM));
      // The closing bracket is replaced by the longer ending, so " (System N)" becomes " (System
      // N=BROADCAST)".
      if (m.TO_PSERNUM == MSG_TO_ALL_SYSTEMS) s.replace(s.size() - 1, 1, "=BROADCAST)");
    }
    return s;
  }
  if (m.TO_PSERNUM == here()) return str_printf("/%lu ", ul(std::uint32_t(m.TO))) + names_of(m.TO);
  if (m.TO_PSERNUM == MSG_TO_ALL_SYSTEMS)
    return "$BROADCAST/" + (m.TO == 0 ? std::string("SYSOPs") : std::to_string(ul(std::uint32_t(m.TO))));
  return str_printf("$%lu/", ul(m.TO_PSERNUM)) + (m.TO == 0 ? std::string("SYSOP") : std::to_string(ul(std::uint32_t(m.TO))));
}

// ---- answers ----

std::string ask(std::string_view prompt, std::uint16_t max, bool empty_ok = false) {
  // Blanks are removed after the read, so an answer made only of blanks comes back empty even when
  // EMPTY_OK is false. Callers therefore still have to test for an empty answer.
  put_string(prompt);
  std::string a = read_line_as(max, !empty_ok);
  remove_spaces(a);
  return a;
}

std::string ask_key(std::string_view prompt) {
  put_string(prompt);
  // Without hot keys there is room for two characters, but the callers use only the first one left
  // after the blanks are removed.
  std::string a = read_line_as(me().HOTKEYS ? 1 : 2, true);
  remove_spaces(a);
  put_string("\r\n");
  return a;
}

// Every key other than 'Y' stores 0, so there is no answer that leaves the field as it was, and
// the result is 1 either way. A one-byte member can be bound by reference even in a packed record;
// the wider numbers go through setters instead.
int flag(std::string_view prompt, std::uint8_t& field) {
  put_string(prompt);
  field = get_key() == 'Y' ? 1 : 0;
  return 1;
}

template <std::size_t N>
void store(char (&field)[N], std::string_view t) {
  // Clearing the whole field first removes the tail of a longer old value, and copying at most N -
  // 1 bytes keeps a closing zero. In a char[6], "23:45" fills five bytes and leaves the sixth
  // zero. T must not point into FIELD, because it would be wiped before the copy.
  std::memset(field, 0, N);
  std::memcpy(field, t.data(), std::min(t.size(), N - 1));
}

// Takes digits with an optional leading minus; a lone "-" is refused. The limit of 11 characters
// is the length of "-2147483648" and keeps the value well inside long long. V is left untouched on
// failure.
bool signed_number(const std::string& t, long long& v) {
  if (t.empty() || t.size() > 11) return false;
  const std::size_t from = t[0] == '-' ? 1 : 0;
  if (from == t.size() || t.find_first_not_of("0123456789", from) != std::string::npos) return false;
  v = std::atoll(t.c_str());
  return true;
}

// A user field: "/ID"; LOW to the last user.dat record when RANGED.
// FIELD is a packed record's member: set by value.
template <class Set>
int edit_id(std::string_view prompt, long long low, bool ranged, const char* range_text, Set field) {
  // The loop ends only with an accepted ID or a lost call; 0 is returned for the lost call alone,
  // and then FIELD has not been run.
  while (!call_gone()) {
    put_string("\r\n");
    std::string a = ask(prompt, 8);
    if (a == "?") {
      user_search();
      continue;
    }
    long long v = 0;
    // The slash is required: "/-1" gives -1, while "-1" rings the bell. With 8 characters at most,
    // seven digits can follow the slash, so the later cast to int32_t cannot overflow.
    if (a.empty() || a[0] != '/' || !signed_number(a.substr(1), v)) {
      bell();
      continue;
    }
    // Signed arithmetic keeps an empty user.dat from wrapping round: 0 users give a last ID of -1.
    // With LOW at -1, "/-1" is then the only ranged answer accepted, and the range text prints 0
    // instead of a negative number.
    const long long last = static_cast<long long>(user_count()) - 1;
    if (ranged && (v < low || v > last)) {
      bell();
      put_line(str_printf(range_text, static_cast<unsigned long>(last < 0 ? 0 : last)));
      continue;
    }
    field(std::int32_t(v));
    return 1;
  }
  return 0;
}

template <std::size_t N>
int edit_date(std::string_view prompt, bool empty_ok, char (&field)[N]) {
  // Asks again until valid_date accepts the answer. With EMPTY_OK an empty answer clears the field
  // and still counts as a change; msg_record_lines shows a cleared EXPDATE as "(nul)".
  while (!call_gone()) {
    std::string a = ask(prompt, 11, empty_ok);
    if (empty_ok && a.empty()) {
      store(field, "");
      return 1;
    }
    if (valid_date(a)) {
      store(field, a);
      return 1;
    }
    bell();
  }
  return 0;
}

template <std::size_t N>
int edit_time(std::string_view prompt, char (&field)[N]) {
  while (!call_gone()) {
    std::string a = ask(prompt, 6);
    // The length is tested before a[2] is read. The colon must be the third character, so "9:30"
    // is refused, while "09:5" passes and is stored as "09:05".
    const bool shaped = a.size() >= 4 && a.size() <= 5 && a[2] == ':' &&
                        a.find_first_not_of("0123456789:") == std::string::npos && a.find(':', 3) == std::string::npos;
    // atoi stops at the colon, so "07:30" gives 7 for the hour. The minutes are read only from a
    // shaped answer, since a shorter one may have no fourth character; -1 marks them as missing.
    const int h = std::atoi(a.c_str()), m = shaped ? std::atoi(a.c_str() + 3) : -1;
    if (!shaped || h > 23 || m < 0 || m > 59) {
      bell();
      continue;
    }
    store(field, str_printf("%02d:%02d", h, m));
    return 1;
  }
  return 0;
}

template <class Set>
int edit_sernum(const char* label, Set field) {
  // An empty answer leaves the field alone and returns 0. After "?" or an error the user presses
  // Enter and is asked again.
  while (!call_gone()) {
    put_string(str_printf("\r\nNew %s (?=List) => ", label));
    std::string a = read_line_as(11, false);
    put_string("\r\n");
    remove_spaces(a);
    if (a.empty()) return 0;
    const char* error = nullptr;
    if (a == "?") {
      put_line(str_printf(" This system: %010lu   All systems: %lu", static_cast<unsigned long>(here()),
                          static_cast<unsigned long>(MSG_TO_ALL_SYSTEMS)));
    } else if (a.size() != 10) {
      // The first letter of LABEL chooses the message, so a label for another field would need its
      // own case here.
      error = label[0] == 'F' ? "Error: FROM_PSERNUM not 10-digits!" : "Error: TO_PSERNUM not 10-digits!";
    } else if (a.find_first_not_of("0123456789") != std::string::npos) {
      error = "Error: Non-Digits not acceptable";
    } else {
      // Ten digits can exceed 32 bits: 4294967296 has the right length but would become 0 in the
      // cast. The range is therefore checked on the 64-bit value first.
      const unsigned long long v = std::strtoull(a.c_str(), nullptr, 10);
      if (v < SERIAL_MIN_MSG || v > 0xFFFFFFFFull) {
        error = "Error: Invalid Serial# entered";
      } else {
        field(std::uint32_t(v));
        return 1;
      }
    }
    if (error) put_line(error);
    (void)press_enter();
  }
  return 0;
}

// ---- moving the text ----

// The record written where it was read: in the msg.dat of PATH.
rc_t write_record(const std::string& path, std::uint32_t pos, const msg_rec& m) {
  // The base now open is written through its own handle. A base that is no longer current, as
  // after use_msgbase in edit_conf, is opened just for this write.
  if (path == bases().msgdb_path) return bases().msgdb.write(pos, m);
  RecordFile<msg_rec> f;
  rc_t rc = f.open(path, "MSG", platform::OPEN_ACTION_OPEN_IF_EXISTS);
  return rc ? rc : f.write(pos, m);
}

// The text moved from SOURCE to TARGET and the record CHANGED written in
// place of the one read; the text moved back when the record would not
// be written.  False when nothing changed.
bool move_and_write(const std::string& source, const std::string& target, const std::string& path,
                    const msg_rec& changed) {
  // Equal paths mean that only the record changes, as when two message bases share a text
  // directory; the existence test would otherwise find the message's own text and refuse.
  if (source != target) {
    if (file_exists(target)) return false;  // another message's text
    if (movefile(source, target) != 0) return false;
  }
  // The text is moved before the record is written, because a move can be undone with a second
  // move. The position is that of the current message, so CHANGED must be a copy of that same
  // message.
  if (write_record(path, messages().cur_msg_pos, changed) == 0) return true;
  if (source != target) (void)movefile(target, source);
  return false;
}

// The conference letter is both an argument of the text path and the first character of the file
// name, so changing it means moving the text as well as rewriting the record.
int edit_conf() {
  char letter = 0;
  while ((letter < 'A' || letter > 'Z') && !call_gone()) {
    const std::string a = ask_key("New Conf => ");
    letter = a.empty() ? 0 : to_upper(a[0]);
    if (letter < 'A' || letter > 'Z') bell();
  }
  // Copied before use_msgbase below can point bases() at another database; the record has to go
  // back to the msg.dat it was read from.
  const std::string path = bases().msgdb_path;
  msg_rec& m = cur();
  // msg_text_dir belongs to the current base, so the message's own base must be current before the
  // two paths are built.
  if (m.MSGBASE != session().cur_msgbase.load()) use_msgbase(m.MSGBASE);
  const std::string name(field_text(m.FILENAME));
  std::string new_name = name;
  // With the letter C, "A0000001.MSG" becomes "C0000001.MSG". An empty name has no first character
  // to replace.
  if (!new_name.empty()) new_name[0] = letter;
  const std::string source = msg_text_path(bases().msg_text_dir, to_upper(m.CONF), name);
  const std::string target = msg_text_path(bases().msg_text_dir, letter, new_name);
  // The edits go into a copy, and the current message takes them over only after text and record
  // are both in place. A failed move thus leaves the message in memory as it was.
  msg_rec changed = m;
  changed.CONF = letter;
  store(changed.FILENAME, new_name);
  store(changed.FROM_FILENAME, new_name);
  // Only a message written on this system has an origin base that can follow the local one; for
  // others FROM_MSGBASE is kept.
  if (changed.FROM_PSERNUM == here()) changed.FROM_MSGBASE = changed.MSGBASE;
  if (!move_and_write(source, target, path, changed)) {
    put_line("Error moving file");
    return 0;
  }
  put_line("File successfully moved");
  m = changed;
  return 1;
}

// Brings two spellings of a directory to one form for comparison: "c:\msg\" and "C:\MSG" become
// equal. Separators inside the path are not unified.
std::string db_path_form(std::string p) {
  upper_string(p);
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return p;
}

// Moves the message to another base within the same database. Both bases are made current in turn
// only to read their paths, then the earlier one is restored before anything is written.
int edit_msgbase() {
  msg_rec& m = cur();
  int to = -1;
  while (to < 0 && !call_gone()) {
    std::string a = ask("\r\nNew MSGBASE (0-255) => ", 4, true);
    put_string("\r\n");
    if (a.empty()) return 0;
    if (a.find_first_not_of("0123456789") != std::string::npos || std::atoi(a.c_str()) > 255) {
      bell();
      continue;
    }
    to = std::atoi(a.c_str());
  }
  if (to == m.MSGBASE) return 0;
  const std::uint8_t was_current = session().cur_msgbase.load();
  const std::string path = bases().msgdb_path;
  use_msgbase(m.MSGBASE);
  // These are copies, since the next use_msgbase changes what bases() holds.
  const std::string from_db = db_path_form(bases().msgdb_path), from_dir = bases().msg_text_dir;
  use_msgbase(std::uint8_t(to));
  // A base that cannot be selected is recognised by cur_msgbase not having taken the new number.
  const bool reached = session().cur_msgbase.load() == to;
  const std::string to_db = db_path_form(bases().msgdb_path), to_dir = bases().msg_text_dir;
  auto restore = [&] {
    if (session().cur_msgbase.load() != was_current) use_msgbase(was_current);
  };
  if (!reached) {
    restore();
    put_line(str_printf("\r\n\a No message base %d!", to));
    (void)press_enter();
    return 0;
  }
  // The record stays at its position and only its MSGBASE changes, so both bases must keep their
  // records in the same msg.dat. Otherwise the target base would never see the message.
  if (from_db != to_db) {
    put_string("\r\n\aSource Database: \"" + from_db + "\"");
    put_string("\r\nTarget Database: \"" + to_db + "\"");
    put_line("\r\nCan't move between different databases!");
    restore();
    (void)press_enter();
    return 0;
  }
  const std::string name(field_text(m.FILENAME));
  const std::string source = msg_text_path(from_dir, to_upper(m.CONF), name);
  const std::string target = msg_text_path(to_dir, to_upper(m.CONF), name);
  // Making the earlier base current again lets write_record find PATH open and use that handle.
  restore();
  msg_rec changed = m;
  changed.MSGBASE = std::uint8_t(to);
  if (changed.FROM_PSERNUM == here()) changed.FROM_MSGBASE = std::uint8_t(to);
  if (!move_and_write(source, target, path, changed)) {
    put_string("\r\n\a Error Moving File");
    (void)press_enter();
    return 0;
  }
  m = changed;
  put_string("\r\nMsgBase successfully changed");
  platform::sleep_ms(300);
  return 1;
}

// Changes only the names in the current message; no text is renamed and no record written. The
// form is checked by length and by the dot at index 8, so "A0000001.MSG" passes and "A1.MSG" does
// not.
int edit_filename() {
  while (!call_gone()) {
    put_string("\r\n");
    std::string a = ask("NEW FILENAME (12 chars including extension XXXXXXXX.XXX or blank to quit) => ", 13, true);
    if (a.empty()) return 0;
    upper_string(a);
    if (a.size() != 12 || a[8] != '.') {
      bell();
      continue;
    }
    msg_rec& m = cur();
    store(m.FILENAME, a);
    store(m.FROM_FILENAME, a);
    if (m.FROM_PSERNUM == here()) m.FROM_MSGBASE = m.MSGBASE;
    return 1;
  }
  return 0;
}

int edit_subject() {
  while (!call_gone()) {
    put_string("SUBJECT => ");
    std::string a = read_line_as(60, true);
    squeeze_spaces(a);
    trim_spaces(a);
    // The length is measured after trimming, so " A " counts as one character and is refused.
    if (a.size() < 2) {
      bell();
      put_line("TOO SHORT!");
      continue;
    }
    store(cur().SUBJECT, a);
    return 1;
  }
  return 0;
}

}  // namespace

// The labels are the same words that msg_field_edit compares its NAME with, so a label and its
// case there should be changed together.
std::vector<std::string> msg_record_lines(const msg_rec& m, std::uint32_t recno) {
  auto ul = [](auto v) { return static_cast<unsigned long>(v); };
  const char fmt = me().DATEFORMAT;
  std::vector<std::string> l;
  // RECNO is the position given by the caller and RECNUM the number stored in the record; showing
  // both reveals a difference.
  l.push_back(str_printf("MSGBASE: %u RECNUM: %lu (actual), %lu (recorded)", unsigned(m.MSGBASE), ul(recno),
                         ul(m.RECNUM)));
  l.push_back(str_printf("DELETED: %c", yn(m.DELETED)));
  l.push_back(str_printf("CONF: %c", m.CONF ? to_upper(m.CONF) : ' '));
  l.push_back(str_printf("PRIVATE: %c", yn(m.PRIVATE)));
  // MSGXCMD is added as a string because it may be zero: the quotes then stay empty and no zero
  // byte gets into the line.
  l.push_back(str_printf("RECEIVED: %c,  MSGXCMD: '", yn(m.RECEIVED)) + (m.MSGXCMD ? std::string(1, m.MSGXCMD) : "") +
              str_printf("',  ECHO: %c", yn(m.ECHO)));
  l.push_back("FROM: " + sender(m));
  l.push_back("TO: " + addressee(m));
  l.push_back(str_printf("NUM: /%ld", long(m.NUM)));
  l.push_back(str_printf("#READ: %lu", ul(std::uint32_t(m.TIMESREAD))));
  l.push_back("SUBJ: " + text(field_text(m.SUBJECT)));
  l.push_back("DATE: " + date_to_user(field_text(m.DATE), fmt));
  l.push_back(str_printf("TIME: %s         FROM_PSERNUM: %lu", text(field_text(m.TIME)).c_str(), ul(m.FROM_PSERNUM)));
  // "(nul)" is padded to ten characters, the width of a date such as 12/31/1999, so that
  // TO_PSERNUM keeps its column.
  l.push_back(str_printf("EXPDATE: %s  TO_PSERNUM: %lu",
                         m.EXPDATE[0] ? date_to_user(field_text(m.EXPDATE), fmt).c_str() : "(nul)     ",
                         ul(m.TO_PSERNUM)));
  l.push_back(str_printf("CC: %c                SENT: %c", yn(m.CC), yn(m.SENT)));
  l.push_back(str_printf("FWD: %c  USERNAME: \"%s\"", yn(m.FORWARD), text(field_text(m.FROM_USERNAME)).c_str()));
  l.push_back(str_printf("RECEIPT: %c", yn(m.RECEIPT)));
  l.push_back(str_printf("REPLIES: %c", yn(m.REPLIES)));
  l.push_back(str_printf("ISREPLY: %c", yn(m.ISREPLY)));
  l.push_back("RECVD_DATE: " + (m.RCVDATE[0] ? date_to_user(field_text(m.RCVDATE), fmt) : std::string("(nul)")));
  l.push_back("RECVD_TIME: " + (m.RCVTIME[0] ? text(field_text(m.RCVTIME)) : std::string("(nul)")));
  l.push_back("FILENAME: " + text(field_text(m.FILENAME)));
  return l;
}

// Returns 1 when the field was set, even to its old value, and 0 when it was refused, left or
// unknown. Apart from CONF and MSGBASE the change exists only in the current message, so writing
// it is left to the caller.
int msg_field_edit(std::string_view name) {
  msg_rec& m = cur();
  const std::string fmt = date_format();
  if (name == "RECNUM") {
    put_line("\aCan't Change RECNUM!");
    return 0;
  }
  if (name == "DELETED") return flag("DELETE? (Y/N) => ", m.DELETED);
  if (name == "CONF") return edit_conf();
  if (name == "PRIVATE") return flag("PRIVATE (Y/N) => ", m.PRIVATE);
  if (name == "RECEIVED") return flag("RECEIVED (Y/N) => ", m.RECEIVED);
  if (name == "MSGXCMD") {
    const std::string a = ask_key("New Msg XCMD Character (blank quits) => ");
    if (a.empty()) return 0;
    // Stored as typed, without upper-casing.
    m.MSGXCMD = a[0];
    return 1;
  }
  if (name == "ECHO") return flag("Echo to other systems on the network? (Y/N) => ", m.ECHO);
  // The range is checked only when the message comes from this system, because user.dat can say
  // nothing about the IDs of another one. TO below follows the same rule with its own serial
  // number.
  if (name == "FROM")
    return edit_id("FROM ([/ID#], [/-1 for \"VORLAN BBS\"] [?]=Help) => ", -1, m.FROM_PSERNUM == here(),
                   "Range is /-1 to /%lu", [&](std::int32_t v) { m.FROM = v; });
  if (name == "TO")
    return edit_id("TO ([/ID#], [-1 for ALL] ?=help) => ", -1, m.TO_PSERNUM == here(), "Range is /-1 to /%lu",
                   [&](std::int32_t v) { m.TO = v; });
  if (name == "NUM") return edit_id("NUM (/ID# or '?' for help) => ", 0, true, "Range is /0 to /%lu",
                                     [&](std::int32_t v) { m.NUM = v; });
  if (name == "#READ") {
    const std::string a = ask("#READ => ", 8);
    // atol yields 0 for an answer without leading digits, so "abc" resets the count and "12x" sets
    // it to 12.
    m.TIMESREAD = std::int32_t(std::atol(a.c_str()));
    return 1;
  }
  if (name == "SUBJ") return edit_subject();
  if (name == "DATE") return edit_date("DATE (" + fmt + ") => ", false, m.DATE);
  if (name == "TIME") return edit_time("TIME (HH:MM) => ", m.TIME);
  if (name == "EXPDATE") return edit_date("EXPIRE DATE (" + fmt + " or blank for none) => ", true, m.EXPDATE);
  // Only the flag is set here; NUM has to be edited separately, hence the reminder.
  if (name == "CC") {
    (void)flag("Is this a Carbon Copy? (Y/N) => ", m.CC);
    put_line("\r\n BE SURE TO CHANGE \"NUM\" to USER ID OF CC!");
    return 1;
  }
  if (name == "FWD") {
    (void)flag("Is this a Forwarded Message? (Y/N) => ", m.FORWARD);
    put_line("\r\n BE SURE TO CHANGE \"NUM\" to USER ID OF FWD!");
    return 1;
  }
  if (name == "RECEIPT") return flag("Is a RECEIPT needed for this message? (Y/N) => ", m.RECEIPT);
  if (name == "REPLIES") return flag("Are there REPLIES to this message? (Y/N) => ", m.REPLIES);
  if (name == "ISREPLY") return flag("Is this message a REPLY to another? (Y/N) => ", m.ISREPLY);
  if (name == "RECVD_DATE") return edit_date("DATE RECEIVED (" + fmt + ") => ", false, m.RCVDATE);
  if (name == "RECVD_TIME") return edit_time("TIME RECEIVED (HH:MM) => ", m.RCVTIME);
  if (name == "FILENAME") return edit_filename();
  if (name == "MSGBASE") return edit_msgbase();
  if (name == "FROM_PSERNUM") return edit_sernum("FROM_PSERNUM", [&](std::uint32_t v) { m.FROM_PSERNUM = v; });
  if (name == "TO_PSERNUM") return edit_sernum("TO_PSERNUM", [&](std::uint32_t v) { m.TO_PSERNUM = v; });
  if (name == "SENT") return flag("\r\nSENT (y/n) => ", m.SENT);
  if (name == "USERNAME") {
    put_string("\r\nUSERNAME => ");
    std::string a = read_line_as(51, false);
    squeeze_spaces(a);
    if (a.empty()) return 0;
    store(m.FROM_USERNAME, a);
    return 1;
  }
  return 0;
}
