// The reader's submenu, its selections, the scan and the showing of a
// message with the bookkeeping of reading.
#include "session/messages/reader.h"

#include <cstdlib>
#include <cstring>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/msg_db.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/remap.h"
#include "common/text.h"
#include "common/vln_scramble.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/usage.h"
#include "session/menus/bases.h"
#include "session/menus/user_search.h"
#include "session/messages/messages.h"
#include "session/messages/reader_parts.h"

using namespace reader_detail;

namespace {

// Records fetched by one bulk read during a scan.
constexpr std::uint32_t READ_AHEAD = 256;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
std::uint8_t cur_base() { return session().cur_msgbase.load(); }

// What lives for the session: the seams and the "More" setting kept aside
// during continuous reading.
struct reader_state {
  reader_seams_t seams;
  // 0 stands both for nothing kept and for a "More" that was off already; exit_path has nothing to
  // put back in either case.
  std::uint8_t saved_display_more = 0;
};
reader_state& state() {
  static reader_state s;
  return s;
}

// Ignores case and skips zero bytes, so unused places of a conference list never match a record
// whose CONF is 0.
bool in_list(const std::string& list, char c) {
  const char up = to_upper(c);
  for (char l : list)
    if (l != 0 && to_upper(l) == up) return true;
  return false;
}

// Takes the digits by position, month first: "03/15/1994" gives m 3, d 15, y 1994. The separators
// are not looked at, and a text under ten characters leaves the results untouched.
bool date_from(std::string_view date, int& y, int& m, int& d) {
  if (date.size() < 10) return false;
  std::string s(date);
  m = std::atoi(s.substr(0, 2).c_str());
  d = std::atoi(s.substr(3, 2).c_str());
  y = std::atoi(s.substr(6, 4).c_str());
  return true;
}

// The first part that differs decides: from 03/15/1994 on, 02/20/1995 passes by its year although
// its month is lower. A record whose date is too short never passes.
bool on_or_after(const msg_rec& m, const reader_run& r) {
  int y = 0, mo = 0, d = 0;
  if (!date_from(field_text(m.DATE), y, mo, d)) return false;
  if (y != r.year) return y > r.year;
  if (mo != r.month) return mo > r.month;
  return d >= r.day;
}

std::string upper(std::string_view text) {
  std::string s(text);
  upper_string(s);
  return s;
}

// newer_than_marker for a record not (yet) in cur_msg.
bool newer(const msg_rec& m) {
  std::string marker;
  // Base 0 has a marker for each conference letter; a CONF outside A to Z leaves the marker empty.
  // Other bases share one marker, the reference of the last logon, made when first needed.
  if (cur_base() == 0) {
    const char c = to_upper(m.CONF);
    if (c >= 'A' && c <= 'Z') marker = field_text(me().lastread_refs[c - 'A']);
  } else {
    if (messages().last_logon_ref.empty()) make_last_logon_ref();
    marker = messages().last_logon_ref;
  }
  return ref_newer(field_text(m.FILENAME), marker);
}

// The msg.dat of base N (empty when the base is not in use).
std::string base_msgdb_path(std::uint8_t n) {
  const std::string main = dir_file(config_text(cfg().SESSION_DIR), "MSG.DAT");
  if (n == 0) return main;
  RecordFile<msgbase_rec> vln;
  if (vln.open(msgbase_vln_path(), "MSGBASE", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
               platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return {};
  msgbase_rec rec{};
  // A base with LIST_LEVEL 0 counts as not in use. One that is in use but names no file of its own
  // keeps its messages in the main MSG.DAT.
  if (read_vln_base(vln, n, rec) != 0 || rec.LIST_LEVEL == 0) return {};
  std::string path(field_text(rec.MSG_DAT));
  remove_spaces(path);
  return path.empty() ? main : path;
}

// Taken by value, because both paths are changed for the comparison.
bool same_path(std::string a, std::string b) {
  remap_path(a);
  remap_path(b);
  upper_string(a);
  upper_string(b);
  return a == b;
}

// V: base N made current when it keeps its messages in the msg.dat being
// scanned.  The choice of conferences becomes all of that base's, so the
// conference test that follows (and every later one) is the new base's.
bool switch_for_mail(std::uint8_t n) {
  std::string path = base_msgdb_path(n);
  // The scan's index and count belong to the open msg.dat; a base with another file would make
  // them point at unrelated records.
  if (path.empty() || !same_path(path, bases().msgdb_path)) return false;
  use_msgbase(n);
  // The first change of a call may first bring back the caller's saved base.
  if (cur_base() != n) use_msgbase(n);
  if (cur_base() != n) return false;
  bases().conf_choice = '0';
  return true;
}

// The filter; SWITCH: V may make the record's base current (the record is
// then the one to show).
bool passes(const reader_run& r, const msg_rec& m, bool may_switch, const platform::DateTime& today) {
  const bool v = r.selection == 'V';
  // V looks at the records of other bases too, as several bases may share one msg.dat.
  if (!v && m.MSGBASE != cur_base()) return false;
  // Mail for another system passes only if known_systems_hook returns 0 for that system and the
  // message is an echo or was written here.
  if (m.TO_PSERNUM != here()) {
    if (known_systems_hook(m.TO_PSERNUM) != 0) return false;
    if (!m.ECHO && m.FROM_PSERNUM != here()) return false;
  }
  if (m.DELETED != 0) return false;
  // Private mail is for its two parties, user 0 and the mail sysop.
  if (m.PRIVATE && !(caller_id() == 0 || mail_sysop() || is_addressee(m) || is_sender(m))) return false;
  if (m.EXPDATE[0] != 0 && msg_expired(m, today)) return false;
  bool own = false;
  switch (r.selection) {
    case 'B': own = true; break;
    case 'D': own = on_or_after(m, r); break;
    // r.match was put in upper case by ask_match, so the search ignores case.
    case 'M': own = upper(field_text(m.SUBJECT)).find(r.match) != std::string::npos; break;
    case 'R': own = m.MSGBASE == cur_base() && upper(field_text(m.FILENAME)) == r.ref; break;
    case 'S': own = newer(m); break;
    // The whole subject must be equal, and thread_subject has to be in upper case already. The
    // submenu does not accept T.
    case 'T': own = upper(field_text(m.SUBJECT)) == r.thread_subject; break;
    case 'U':
      own = ((m.TO == r.user && m.TO_PSERNUM == here()) || (m.FROM == r.user && m.FROM_PSERNUM == here())) &&
            on_or_after(m, r);
      break;
    case 'V': own = is_addressee(m) && m.RECEIVED == 0; break;
    default: break;
  }
  if (!own) return false;
  if (v) {
    if (m.MSGBASE != cur_base()) {
      // The first test uses a read-ahead copy that may be out of date, so the base is not switched
      // on its word alone.
      if (!may_switch) return true;  // decided on the record read again
      if (!switch_for_mail(m.MSGBASE)) return false;
    }
    // V ignores the caller's choice of conference and asks only whether he may read this one;
    // after a switch read_confs is the new base's.
    return in_list(bases().read_confs, m.CONF);
  }
  return conference_passes(m);
}

// Gives record N from the chunk, refilled when N lies outside it. The pointer holds only until the
// next refill or clearing; null means the record could not be had.
const msg_rec* read_ahead(reader_run& r, std::uint32_t n) {
  if (r.chunk.empty() || n < r.chunk_first || n >= r.chunk_first + r.chunk.size()) {
    // Forward the chunk begins at N, backward it ends there: N 1000 gives first 745, so 745 to
    // 1000 are read at once. Below 255 it begins at 0.
    std::uint32_t first = r.direction > 0 ? n : (n + 1 >= READ_AHEAD ? n + 1 - READ_AHEAD : 0);
    if (bases().msgdb.read_range(first, READ_AHEAD, r.chunk) != 0) r.chunk.clear();
    r.chunk_first = first;
    if (n < first || n >= first + r.chunk.size()) return nullptr;
  }
  return &r.chunk[n - r.chunk_first];
}

// ---- the submenu and its questions ----

char submenu(reader_run& r) {
  // What the last selection set is undone here, before the new choice is made.
  r.dots = true;
  r.v_flag = false;
  r.threading = false;
  (void)show_conference_line();
  put_string("\r\n");
  set_colour(14, 0);
  put_line("READ MESSAGES Submenu\r\n");
  // A chain buffer with something after the ';' leaves out the list of choices; the prompt still
  // appears.
  const bool chained = session().chain_buffer[0] == ';' && session().chain_buffer[1] != 0;
  if (!chained) {
    set_colour(11, 0);
    put_line("B = Backwards Read (newest first)");
    put_line("D = Date to start from");
    put_line("M = Match Text");
    put_line("R = by Reference #");
    put_line(cur_base() == 0 ? "S = Since Last Read" : "S = Since LAST LOGON");
    put_line("U = To/From User (or to/from you)");
    put_line("V = View MY unread mail");
    put_line("Q = Quit");
    put_string("\r\n");
  }
  set_colour(10, 0);
  put_string("Enter Choice (B,D,M,R,S,U,V - Q or blank quits) => ");
  set_colour(15, 0);
  std::string a = answer_no_blanks(me().HOTKEYS ? 1 : 2);
  set_colour(11, 0);
  // 0 stands for a blank answer, which read_msgs takes as quitting.
  return a.empty() ? 0 : to_upper(a[0]);
}

// A date question: false for an empty answer.
bool ask_date(reader_run& r, const char* lead, std::uint16_t max, bool line_after) {
  for (;;) {
    put_string(str_printf("%s%s) (blank quits) => ", lead, date_mask_text()));
    std::string a = answer_no_blanks(max);
    if (line_after) put_string("\r\n");
    if (a.empty()) return false;
    // The date is split only once valid_date has accepted it, and the order of the two calls
    // matters.
    if (valid_date(a) && date_from(a, r.year, r.month, r.day)) return true;
    put_string("\a");
    put_line("Invalid Date!");
    put_string("\r\n");
  }
}

bool ask_user(reader_run& r) {
  for (;;) {
    put_string("Enter User ID# as /ID (ie: /10) or ?=Help, Blank quits => ");
    std::string a = answer_no_blanks(8);
    put_string("\r\n");
    if (a.empty()) return false;
    if (a == "?") {
      user_search();
      put_string("\r\n");
      continue;
    }
    if (a[0] != '/' || a.size() < 2 || a.find_first_not_of("0123456789", 1) != std::string::npos) {
      put_string("\a");
      continue;
    }
    // With 20 users "/19" is the last number taken. With the database closed the count is 0 and
    // every number is refused.
    const std::uint32_t users = logon().userdb.is_open() ? logon().userdb.count() : 0;
    const unsigned long n = std::strtoul(a.c_str() + 1, nullptr, 10);
    if (a.size() > 11 || n >= users) {
      put_string("\a");
      put_line(str_printf("\r\n - Invalid user id - range is /0 to /%lu", users ? users - 1ul : 0ul));
      continue;
    }
    r.user = static_cast<std::int32_t>(n);
    // U also tests the message date, so a blank date gives up the whole selection.
    return ask_date(r, "\r\n Date to start from (", 11, true);
  }
}

bool ask_match(reader_run& r) {
  for (;;) {
    put_string("\r\nEnter Text to Match (blank quits) => ");
    std::string a = answer_no_blanks(40);
    if (a.empty()) return false;
    // Under three characters the question is repeated.
    if (a.size() >= 3) {
      r.match = upper(a);
      return true;
    }
    put_string("\a");
    put_line("Too Short!");
    put_string("\r\n");
  }
}

bool ask_reference(reader_run& r) {
  for (;;) {
    put_string("\r\nEnter 11-character Reference # (blank quits) => ");
    std::string a = upper(answer_no_blanks(12));
    put_string("\r\n");
    if (a.empty()) return false;
    // The first character is the conference letter, which the test below needs.
    if (a.size() != 11 || a[0] < 'A' || a[0] > 'Z') {
      put_string("\a");
      put_line("Invalid Reference #");
      put_string("\r\n");
      continue;
    }
    if (!conf_readable(a[0])) {
      put_string("\a");
      put_line(str_printf("That reference # is in conf '%c' which you are not authorized to read from!", a[0]));
    }
    // Put into the form of the record's FILENAME, with which passes compares it.
    r.ref = ref_file_form(a);
    return true;
  }
}

bool ask_selection(reader_run& r, char c) {
  switch (c) {
    case 'U': return ask_user(r);
    case 'D': return ask_date(r, "\r\nEnter Date to read from (", 12, false);
    case 'M': return ask_match(r);
    case 'R': return ask_reference(r);
    // B, S and V need no further answer.
    default: return true;
  }
}

// ---- showing a message ----

void remove_text(const msg_rec& m) {
  std::string path = text_path(m);
  remap_path(path);
  (void)platform::os_delete(path);
}

// Uses cur_msg as the working record of the receipt, between keep_cur_msg and restore_cur_msg. The
// caller must have set RCVDATE and RCVTIME before, as the text quotes them.
void send_receipt(reader_run& r) {
  keep_cur_msg();
  messages_state& s = messages();
  // A copy, because M is cur_msg itself and its fields are overwritten one after another below.
  const msg_rec read = s.cur_msg;
  msg_rec& m = s.cur_msg;
  // Stays zero when the record cannot be read; the receipt then goes out without a name.
  user_rec addressee{};
  if (logon().userdb.is_open()) (void)logon().userdb.read(static_cast<std::uint32_t>(read.TO), addressee);
  const platform::DateTime now = platform::now_local();
  m.TO = read.FROM;
  m.RECNUM = MSG_RECNUM_NEW;
  m.DELETED = 0;
  m.PRIVATE = 1;
  m.RECEIVED = 0;
  // -1 marks system mail, which show_current deletes once its addressee has seen it.
  m.FROM = -1;
  set_field_text(m.FROM_USERNAME, str_printf("Vorlan BBS - System %lu", static_cast<unsigned long>(here())));
  m.NUM = 0;
  m.TIMESREAD = 0;
  // SENT is cleared only when the receipt has to go to another system.
  if (read.FROM_PSERNUM != read.TO_PSERNUM) m.SENT = 0;
  m.TO_PSERNUM = read.FROM_PSERNUM;
  m.FROM_PSERNUM = here();
  set_field_text(m.SUBJECT, field_text(read.FILENAME));
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", now.hour, now.minute));
  m.EXPDATE[0] = m.RCVDATE[0] = m.RCVTIME[0] = 0;
  m.CC = m.FORWARD = m.RECEIPT = m.REPLIES = m.ISREPLY = 0;
  // The caller's names and the subject are shown as text, never run.
  const char cmd = m.MSGXCMD;
  std::string names = str_printf("%s %s %s", std::string(field_text(addressee.FIRSTNAME)).c_str(),
                                 std::string(field_text(addressee.MIDDLENAME)).c_str(),
                                 std::string(field_text(addressee.LASTNAME)).c_str());
  squeeze_once(names);
  names = inert_text(names, cmd);
  std::string text;
  // A sender on another system needs the system number as well: user 12 on system 3 is shown to
  // him as $3/12.
  if (read.FROM_PSERNUM == read.TO_PSERNUM)
    text = str_printf("Your Message to \"/%ld\" (%s)\r\n", static_cast<long>(read.TO), names.c_str());
  else
    text = str_printf("Your Message to $%lu/%ld (%s)\r\n", static_cast<unsigned long>(here()),
                      static_cast<long>(read.TO), names.c_str());
  text += "Regarding \"" + inert_text(field_text(read.SUBJECT), cmd) + "\"\r\n";
  text += "REF # " + ref_shown_form(field_text(read.FILENAME)) + " was received on " +
          date_to_user(field_text(read.RCVDATE), me().DATEFORMAT) + " at " + std::string(field_text(read.RCVTIME)) +
          "\r\n";
  // The text comes first and the record is appended only if that worked, so no record is left
  // without its text.
  if (create_cur_msg_text(text) != 0) {
    put_string("\a");
    put_string("\r\n System Error - Can't make receipt!\r\n");
  } else {
    std::uint32_t n = 0;
    // The count grows with the file, so a forward scan includes the new record.
    if (bases().msgdb.append(m, n) == 0) r.count = bases().msgdb.count();
  }
  restore_cur_msg();
}

enum class shown_as { prompt, move_on };

// Shows cur_msg and stores the effects of reading it. move_on means that no prompt follows: the
// text was missing, or it was system mail that is gone now.
shown_as show_current(reader_run& r) {
  msg_rec& m = messages().cur_msg;
  const std::string path = text_path(m);
  show_msg_header();
  set_colour(11, 0);
  // Nothing is counted or marked as received for a message whose text is missing.
  if (!file_exists(path)) {
    put_string("\a");
    put_line("ERROR - Message not found!\r\n");
    print_separator();
    return shown_as::move_on;
  }
  (void)show_text(path);
  // Once a message has been shown, the progress dots stay off until the submenu comes back.
  r.dots = false;
  ++r.shown;
  // Reading own mail or a thread leaves the last-read marker where it is.
  if (!r.v_flag && !r.threading) move_last_read_marker();
  bool received_now = false;
  if (is_addressee(m)) {
    if (m.FROM == -1) {
      // System mail is read once.
      m.DELETED = 1;
      // The flag is needed in the stored record too, as write_cur_msg then copies that one back
      // over cur_msg.
      write_cur_msg(r, [](msg_rec& stored) { stored.DELETED = 1; });
      remove_text(m);
      (void)press_enter();
      return shown_as::move_on;
    }
    // Only the first reading gets the date and time and can send a receipt; showing the message
    // again does neither.
    if (!m.RECEIVED) {
      const platform::DateTime now = platform::now_local();
      m.RECEIVED = 1;
      received_now = true;
      set_field_text(m.RCVDATE, str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
      set_field_text(m.RCVTIME, str_printf("%02d:%02d", now.hour, now.minute));
      if (m.RECEIPT) send_receipt(r);
    }
  }
  set_colour(13, 0);
  print_separator();
  if (!r.continuous && !m.PRIVATE && (is_addressee(m) || is_sender(m)))
    put_line("* * * Please do NOT kill this message if it is of interest to others! * * *");
  const msg_rec seen = m;
  // Only the fields of the receipt are carried into the stored record, so what another node
  // changed in it meanwhile is kept.
  write_cur_msg(r, [&](msg_rec& stored) {
    if (!received_now) return;
    stored.RECEIVED = 1;
    std::memcpy(stored.RCVDATE, seen.RCVDATE, sizeof stored.RCVDATE);
    std::memcpy(stored.RCVTIME, seen.RCVTIME, sizeof stored.RCVTIME);
  });
  return shown_as::prompt;
}

bool stopped() { return check_stop() == 1 || display().display_stopped; }

// The scan of one selection: true when the reader is to end.
bool run_scan(reader_run& r) {
  put_string("\r\nScanning");
  flush_output();
  r.direction = r.selection == 'B' ? -1 : 1;
  // The index starts just outside the range because reader_next steps before it reads: with 50
  // records B starts at 50 and reads 49 first, the others start at -1 and read 0 first.
  r.index = r.selection == 'B' ? std::int64_t(r.count) : -1;
  r.chunk.clear();
  enum class todo { step, show, ask } next = todo::step;
  for (;;) {
    if (must_leave()) return true;
    if (next == todo::step) {
      // A stop during continuous reading leads to the prompt for the message shown last, without
      // looking for another.
      if (r.continuous && stopped()) {
        end_continuous(r);
        next = todo::ask;
        continue;
      }
      if (!reader_next(r)) {
        const std::uint32_t now = bases().msgdb.count();
        if (now > r.count) {
          // Written meanwhile: read on forward from where the scan stopped.
          r.index = std::int64_t(r.count) - 1;
          r.count = now;
          r.direction = 1;
          continue;
        }
        if (r.continuous) end_continuous(r);
        return false;
      }
      next = todo::show;
    }
    if (next == todo::show) {
      if (show_current(r) == shown_as::move_on) {
        next = todo::step;
        continue;
      }
      if (r.continuous) {
        if (!stopped()) {
          next = todo::step;
          continue;
        }
        end_continuous(r);
      }
      next = todo::ask;
    }
    switch (prompt(r)) {
      case after::next: next = todo::step; break;
      // Shows the same record again without a step.
      case after::again: next = todo::show; break;
      case after::prompt: next = todo::ask; break;
      case after::submenu: return false;
      case after::leave: return true;
    }
  }
}

// The common end of the reader, also when a chat request or the end of the session broke off
// continuous reading.
void exit_path(const reader_run& r) {
  display().display_stopped = false;
  // Must come before save_user, or the 0 set for continuous reading would be saved as the caller's
  // own setting.
  if (state().saved_display_more != 0) me().DISPLAY_MORE = state().saved_display_more;
  put_string("\r\n");
  // Added to the stored usage record inside the update, rather than writing back an older copy of
  // it.
  const std::uint16_t shown = r.shown;
  update_usage([shown](usage_rec& u) { u.MSGS_READ = static_cast<std::uint16_t>(u.MSGS_READ + shown); });
  save_user();
  display().message_mode = false;
  log_activity(str_printf("%d Messages Read", int(r.shown)));
}

}  // namespace

namespace reader_detail {

std::uint32_t here() { return cfg().PARENT_SERNUM; }

std::int32_t caller_id() {
  const std::uint32_t id = logon().user_id;
  // -2 for no user keeps clear of -1, the sender of system mail.
  return id == NO_USER ? -2 : static_cast<std::int32_t>(id);
}

// User numbers are counted per system, so the system number must agree as well.
bool is_addressee(const msg_rec& m) { return caller_id() >= 0 && m.TO == caller_id() && m.TO_PSERNUM == here(); }
bool is_sender(const msg_rec& m) { return caller_id() >= 0 && m.FROM == caller_id() && m.FROM_PSERNUM == here(); }
bool mail_sysop() { return int(me().LEVEL) >= int(cfg().SYSOP_MAIL_LVL); }

bool file_description(const msg_rec& m) {
  return m.MSGBASE == 0 && to_upper(m.CONF) == to_upper(cfg().FILEDES_AREA);
}

// The choice is one character: '*' for the caller's group, '0' for all he may read, 0 for none,
// otherwise a single conference letter.
bool conference_passes(const msg_rec& m) {
  const base_state& b = bases();
  switch (b.conf_choice) {
    case '*': return in_list(b.group_confs, m.CONF);
    case '0': return in_list(b.read_confs, m.CONF);
    case 0: return false;
    default: return to_upper(static_cast<char>(b.conf_choice)) == to_upper(m.CONF);
  }
}

bool conf_readable(char letter) { return in_list(bases().read_confs, letter); }

// A party to the message must also be able to read its conference; user 0 and the mail sysop need
// neither.
bool may_kill(const msg_rec& m) {
  if (caller_id() == 0 || mail_sysop()) return true;
  return (is_addressee(m) || is_sender(m)) && conf_readable(m.CONF);
}

std::string answer(std::uint16_t max) { return read_line_as(max, false); }

std::string answer_no_blanks(std::uint16_t max) {
  std::string a = answer(max);
  remove_spaces(a);
  return a;
}

const char* date_mask_text() { return to_upper(me().DATEFORMAT) == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY"; }

// False when the choice is neither '0', '*' nor a letter; only the lead has been printed then.
bool show_conference_line() {
  const base_state& b = bases();
  set_colour(9, 0);
  put_string("\r\n Conference: ");
  if (b.conf_choice == '0') {
    put_line("ALL CONFERENCES");
  } else if (b.conf_choice == '*') {
    std::string letters;
    for (char c : b.group_confs)
      if (to_upper(c) >= 'A' && to_upper(c) <= 'Z') letters += to_upper(c);
    put_string("Combined Conferences: " + letters + "\r\n");
  } else if (to_upper(static_cast<char>(b.conf_choice)) >= 'A' && to_upper(static_cast<char>(b.conf_choice)) <= 'Z') {
    const char c = to_upper(static_cast<char>(b.conf_choice));
    // The test for A to Z above keeps this index within 0 to 25.
    put_line(std::string(1, c) + " (" + b.conf_names[c - 'A'] + ")");
  } else {
    return false;
  }
  return true;
}

// Applies changes to the record as stored now and takes the result as cur_msg. A change made in
// cur_msg alone is lost unless OWN makes it too.
void write_cur_msg(reader_run& r, const std::function<void(msg_rec& stored)>& own) {
  messages_state& s = messages();
  // The chunk may hold the record as it was before the change, so it is read anew.
  r.chunk.clear();
  if (s.cur_msg_pos == NO_MSG_POS) return;
  // Only the difference is added: loaded with 5 and now 6 gives 1, and if another node has stored
  // 8 meanwhile the record gets 9.
  const std::int32_t showings = s.cur_msg.TIMESREAD - r.timesread_stored;
  msg_rec now{};
  auto change = [&](msg_rec& stored) {
    stored.TIMESREAD += showings;
    if (own) own(stored);
  };
  // On failure timesread_stored stays, so the showings not yet stored are still counted by the
  // next write.
  if (bases().msgdb.update(s.cur_msg_pos, change, &now) != 0) return;
  s.cur_msg = now;
  r.timesread_stored = now.TIMESREAD;
}

std::string text_path(const msg_rec& m) {
  return msg_text_path(bases().msg_text_dir, m.CONF, field_text(m.FILENAME));
}

bool show_text(const std::string& path) {
  const msg_rec& m = messages().cur_msg;
  display_state& d = display();
  // The display state is filled from cur_msg before show_file runs; message_mode then stays on
  // until exit_path.
  d.message_mode = true;
  d.msg_cmd_char = m.MSGXCMD;
  d.msg_from = m.FROM;
  d.msg_from_sernum = m.FROM_PSERNUM;
  return show_file(path) != 0;
}

void end_continuous(reader_run& r) {
  display().display_stopped = false;
  r.continuous = false;
  me().DISPLAY_MORE = state().saved_display_more;
}

bool must_leave() { return session().chat_request.load() || session().session_ending.load(); }

// To be paired with end_continuous: a second start in between would keep the 0 and lose the
// caller's setting.
void start_continuous(reader_run& r) {
  state().saved_display_more = me().DISPLAY_MORE;
  me().DISPLAY_MORE = 0;
  r.continuous = true;
}

}  // namespace reader_detail

// Moves from r.index to the next record that passes and makes it cur_msg. False at either end of
// the range, or when the read-ahead gives no record.
bool reader_next(reader_run& r) {
  // Taken once, so one search judges all expiry dates by the same moment.
  const platform::DateTime today = platform::now_local();
  for (;;) {
    r.index += r.direction;
    if (r.index < 0 || r.index >= std::int64_t(r.count)) return false;
    const auto n = static_cast<std::uint32_t>(r.index);
    // One dot for each record number divisible by 100, flushed at once so that a long search shows
    // progress.
    if (r.dots && n % 100 == 0) {
      put_string(".");
      flush_output();
    }
    const msg_rec* ahead = read_ahead(r, n);
    if (!ahead) return false;
    // The cheap test on the read-ahead copy drops most records that do not match without a read of
    // their own.
    if (!passes(r, *ahead, false, today)) continue;
    // The record as it is now: another node may have changed it.
    msg_rec fresh{};
    if (bases().msgdb.read(n, fresh) != 0 || !passes(r, fresh, true, today)) continue;
    messages().cur_msg = fresh;
    messages().cur_msg_pos = n;
    // The base from which write_cur_msg works out how many showings to add.
    r.timesread_stored = fresh.TIMESREAD;
    return true;
  }
}

reader_seams_t& reader_seams() { return state().seams; }

// Drops the seams together with the "More" setting kept aside.
void reset_reader() { state() = reader_state{}; }

// Runs submenu, question and scan in turn until the caller quits or has to leave. Without messages
// it returns early and exit_path does not run.
void read_msgs() {
  reader_run r;
  r.count = bases().msgdb.is_open() ? bases().msgdb.count() : 0;
  if (r.count == 0) {
    put_string("\a");
    put_line("No Messages on System!");
    return;
  }
  display().display_stopped = false;
  for (;;) {
    if (must_leave()) break;
    const char c = submenu(r);
    // 0 has to be caught here, because strchr below would find it as the end of its string and
    // take it for a valid choice.
    if (must_leave() || c == 0 || c == 'Q') break;
    if (std::strchr("BDMRSUV", c) == nullptr) {
      put_string("\a");
      continue;
    }
    put_string("\r\n");
    // A blank answer to a question leads back to the submenu, not out of the reader.
    if (!ask_selection(r, c)) continue;
    r.selection = c;
    // Set after submenu, which clears it.
    r.v_flag = c == 'V';
    if (run_scan(r)) break;
  }
  exit_path(r);
}
