/*
 * Browses the current msg.dat in a loop: msgdb_editor scans for a record that passes the filters,
 * shows it and lets command act on one answer. A command changes the position or the filters in
 * msg_editor_run and returns a step, which tells the loop whether to scan, redraw, ask again or
 * quit. The record itself lies in messages().cur_msg, filled by scan and changed by a field edit
 * before it is written back at e.cur. After a change of base follow_msgdb must run before the next
 * scan, so that the count belongs to the file being read.
 */
#include "session/sysop/msg_editor.h"

#include <cstdlib>
#include <cstring>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/msg_rec.h"
#include "common/msg_text.h"
#include "common/text.h"
#include "common/user_db.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon_steps.h"
#include "session/menus/bases.h"
#include "session/menus/user_search.h"
#include "session/messages/messages.h"
#include "session/messages/reader.h"
#include "session/sysop/msg_editor_parts.h"
#include "session/sysop/print_users.h"
#include "session/sysop/record_line.h"

namespace {

using msg_editor_detail::user_count;

// A record must pass both base_filter and criterion. The fields after criterion are its operands;
// those of an earlier search stay but are not looked at.
struct msg_editor_run {
  std::uint32_t count = 0;
  std::uint32_t cur = 0;
  std::string path;       // the msg.dat browsed; its count is taken again when another is current
  int base_filter = -1;   // -1 none
  char criterion = 0;     // C R F T U D S E, or 0
  char conf = 0;
  std::string ref, subject;
  std::int32_t id = 0;
  int year = 0, month = 0, day = 0;
};

msg_rec& cur() { return messages().cur_msg; }

std::string upper(std::string_view s) {
  std::string u(s);
  upper_string(u);
  return u;
}

// Takes the stored date as MM/DD/YYYY and compares year, month and day in that order: for a search
// from 03/14/2026, 01/02/2027 passes and 03/13/2026 does not. A date shorter than 10 characters
// does not pass.
bool on_or_after(const msg_rec& m, const msg_editor_run& e) {
  const std::string_view d = field_text(m.DATE);
  if (d.size() < 10) return false;
  // Each part is copied to a string because atoi needs a terminator, which a piece of a view
  // lacks.
  const int mm = std::atoi(std::string(d.substr(0, 2)).c_str()), dd = std::atoi(std::string(d.substr(3, 2)).c_str()),
            yy = std::atoi(std::string(d.substr(6, 4)).c_str());
  if (yy != e.year) return yy > e.year;
  if (mm != e.month) return mm > e.month;
  return dd >= e.day;
}

bool passes(const msg_rec& m, const msg_editor_run& e) {
  if (e.base_filter >= 0 && m.MSGBASE != e.base_filter) return false;
  switch (e.criterion) {
    case 'C': return to_upper(m.CONF) == e.conf;
    case 'R': return upper(field_text(m.FILENAME)) == e.ref;
    case 'F': return m.FROM == e.id;
    case 'T': return m.TO == e.id;
    case 'U': return m.FROM == e.id || m.TO == e.id;
    case 'D': return on_or_after(m, e);
    // e.subject is in upper case already, so the search ignores case and finds the words anywhere
    // in the subject.
    case 'S': return upper(field_text(m.SUBJECT)).find(e.subject) != std::string::npos;
    case 'E': return m.DELETED != 0;
    default: return true;
  }
}

// The record count of the msg.dat now current, taken again when it is
// another file than the one browsed so far.
void follow_msgdb(msg_editor_run& e) {
  // Bases may share one msg.dat, so the path decides and not the base number. The position e.cur
  // is left to the caller.
  if (bases().msgdb_path == e.path) return;
  e.path = bases().msgdb_path;
  e.count = bases().msgdb.count();
}

// From E.cur on, the first record that passes into cur_msg; false at the end.
bool scan(msg_editor_run& e) {
  // The record at e.cur is tested too, so one that still passes is shown again. There is no wrap:
  // from record 3 of 5 only 3 and 4 are looked at.
  for (; e.cur < e.count; ++e.cur) {
    // A failed read ends the scan just as the end of the file does.
    if (bases().msgdb.read(e.cur, cur()) != 0) return false;
    if (passes(cur(), e)) {
      messages().cur_msg_pos = e.cur;
      return true;
    }
  }
  return false;
}

void show(const msg_editor_run& e) {
  clear_screen();
  for (const std::string& line : msg_record_lines(cur(), e.cur)) print_record_line(line);
}

std::string answer(std::string_view prompt, std::uint16_t max) {
  put_string(prompt);
  std::string a = read_line_as(max, false);
  remove_spaces(a);
  return a;
}

// Replaces the former criterion and starts at record 0; the base filter stays in force.
void searching(msg_editor_run& e, char criterion) {
  e.criterion = criterion;
  e.cur = 0;
  put_string("\r\n Searching ...");
}

// Each search command: false to show the record again without a search.
bool match_conf(msg_editor_run& e) {
  while (!call_gone()) {
    put_string("\r\n Match on Which Conference Area (?=List) => ");
    // With hotkeys one key is the whole answer. Otherwise two characters are taken, so that " b"
    // can be cut to "b" below.
    std::string a = read_line_as(me().HOTKEYS ? 1 : 2, false);
    if (a.size() == 2 && a[0] == ' ') a.erase(0, 1);
    if (is_blank(a)) return false;
    if (a[0] == '?') {
      show_list_confs();
      continue;
    }
    const char c = to_upper(a[0]);
    if (c < 'A' || c > 'Z') {
      put_char('\a');
      continue;
    }
    e.conf = c;
    searching(e, 'C');
    return true;
  }
  return false;
}

bool match_ref(msg_editor_run& e) {
  while (!call_gone()) {
    std::string a = upper(answer("\r\n Enter 11-character Reference# => ", 12));
    if (a.empty()) return false;
    if (a.size() != 11 || to_upper(a[0]) < 'A' || to_upper(a[0]) > 'Z') {
      put_char('\a');
      continue;
    }
    // The dot goes in after the eighth character, as FILENAME has it: A0000001001 becomes
    // A0000001.001.
    e.ref = a.substr(0, 8) + "." + a.substr(8);
    searching(e, 'R');
    return true;
  }
  return false;
}

bool match_id(msg_editor_run& e, char which) {
  while (!call_gone()) {
    std::string a = answer("\r\n ID# (?=Userlist) => ", 5);
    if (a.empty()) return false;
    // "/5" and "5" mean the same user. A lone "/" becomes empty here and gets the bell below
    // instead of leaving the question.
    if (a[0] == '/') a.erase(0, 1);
    if (a == "?") {
      user_search();
      continue;
    }
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos) {
      put_char('\a');
      continue;
    }
    const unsigned long id = std::strtoul(a.c_str(), nullptr, 10);
    const std::uint32_t users = user_count();
    // With 3 records the IDs 0 to 2 pass. With none every ID is refused, and the message avoids
    // computing 0 - 1.
    if (id >= users) {
      put_string(str_printf("\a Range is 0 to %lu", static_cast<unsigned long>(users ? users - 1 : 0)));
      (void)press_enter();
      continue;
    }
    e.id = std::int32_t(id);
    e.criterion = id == 0 ? 0 : which;  // an ID of 0 is no criterion
    e.cur = 0;
    return true;
  }
  return false;
}

bool match_date(msg_editor_run& e) {
  const char* format = me().DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY";
  while (!call_gone()) {
    std::string a = answer(std::string("\r\n Enter Date (") + format + ") => ", 11);
    if (a.empty()) return false;
    norm_date(a);
    if (!valid_date(a)) {
      put_char('\a');
      continue;
    }
    // The month is read at offset 0, the day at 3 and the year at 6, atoi stopping at each
    // separator: 03/14/2026 gives 3, 14 and 2026.
    e.month = std::atoi(a.c_str());
    e.day = std::atoi(a.c_str() + 3);
    e.year = std::atoi(a.c_str() + 6);
    searching(e, 'D');
    return true;
  }
  return false;
}

bool match_subject(msg_editor_run& e) {
  put_string("\r\n Enter Subject (or partial) => ");
  // Read without answer(), which would take out the blanks between the words of a phrase.
  std::string a = read_line_as(12, false);
  trim_spaces(a);
  if (is_blank(a)) return false;
  e.subject = upper(a);
  searching(e, 'S');
  return true;
}

void choose_base(msg_editor_run& e) {
  const int chosen = choose_msgbase();
  // A negative choice leaves the base as it is, but the filter is still set to it below and the
  // browsing starts again at record 0.
  if (chosen >= 0) use_msgbase(std::uint8_t(chosen));
  follow_msgdb(e);
  e.base_filter = session().cur_msgbase.load();
  e.cur = 0;
}

// The message's own base made current for its text.
void to_own_base(msg_editor_run& e) {
  if (cur().MSGBASE != session().cur_msgbase.load()) use_msgbase(cur().MSGBASE);
  follow_msgdb(e);
}

void view(msg_editor_run& e) {
  // Copied before the change of base and put back after it, so header and text belong to this
  // record whatever use_msgbase does to cur_msg. The message's base stays current afterwards.
  const msg_rec m = cur();
  to_own_base(e);
  cur() = m;
  show_msg_header();
  set_colour(11, 0);
  (void)msg_editor_detail::show_text(m);
  (void)press_enter();
}

void hardcopy() {
  if (session().line_type.load() != LINE_CONSOLE) return;
  const std::string name = answer("\r\n Hardcopy device/filename => ", 41);
  if (name.empty()) return;
  const std::string path = sysout_target(name);
  int h = platform::NO_HANDLE;
  // An empty path means the name was refused; it is turned into an error code so that it shares
  // the report of a failed open.
  const rc_t rc = path.empty() ? rc_t(platform::ERROR_ACCESS_DENIED)
                               : open_file(path, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS |
                                                        platform::OPEN_ACTION_CREATE_IF_NEW,
                                           platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
  if (rc != 0) {
    local_printf("<< Error %u Opening \"%s\" >>\r\n", unsigned(rc), name.c_str());
    if (path.empty()) local_printf("<< Only a file name of SYSOUT_DIR >>\r\n");
    return;
  }
  const msg_rec m = cur();
  // Two switches feed the same handle: the session's hardcopy takes the header, the display's copy
  // mode the text.
  session().hardcopy_handle = h;
  session().hardcopy_on = true;
  show_msg_header();
  display_state& d = display();
  d.copy_mode = true;
  d.copy_handle = h;
  (void)msg_editor_detail::show_text(m);
  // Both switches go off and both handles are reset before the file is closed, so later output
  // cannot reach a closed handle.
  d.copy_mode = false;
  d.copy_handle = NO_COPY_HANDLE;
  std::size_t n = 0;
  (void)file_write(h, "\f", 1, n);
  session().hardcopy_on = false;
  session().hardcopy_handle = platform::NO_HANDLE;
  d.message_mode = false;
  (void)close_file(h);
}

void prompt() {
  set_colour(11, 0);
  put_string("\r\n");
  put_string(session().line_type.load() == LINE_CONSOLE ? "FIELDNAME, Next, Quit, Prev, Match, Ref, Erased, Hardcopy,\r\n"
                                                        : "FIELDNAME, Next, Quit, Prev, Match, Ref, Erased,\r\n");
  put_string("     Base, From, To, Userid, Date, Subj, View => ");
}

// again only repeats the prompt, show redraws the record in hand, and scan searches from e.cur and
// then redraws.
enum class step { again, show, scan, quit };

step command(msg_editor_run& e) {
  prompt();
  std::string a = read_line_as(20, false);
  remove_spaces(a);
  put_string("\r\n");
  upper_string(a);
  if (a.empty()) return step::again;
  // A single letter that is no command falls through and is tried as a field name, like any longer
  // word.
  if (a.size() == 1) switch (a[0]) {
      case 'Q': return step::quit;
      // Steps round the end: from record 2 of 3 Next goes to 0, and Prev from 0 goes to 2.
      case 'N': e.cur = e.cur + 1 >= e.count ? 0 : e.cur + 1; return step::scan;
      case 'P': e.cur = e.cur == 0 ? e.count - 1 : e.cur - 1; return step::scan;
      case 'B': choose_base(e); return step::scan;
      case 'M': return match_conf(e) ? step::scan : step::show;
      case 'R': return match_ref(e) ? step::scan : step::show;
      case 'F': case 'T': case 'U': return match_id(e, a[0]) ? step::scan : step::show;
      case 'D': return match_date(e) ? step::scan : step::show;
      case 'S': return match_subject(e) ? step::scan : step::show;
      case 'E': e.criterion = 'E'; e.cur = 0; return step::scan;
      case 'V': view(e); return step::scan;
      case 'H': hardcopy(); return step::scan;
      default: break;
    }
  messages().cur_msg_pos = e.cur;
  const int changed = msg_field_edit(a);
  follow_msgdb(e);
  if (changed > 0 && !msg_editor_detail::moved_already(a)) {
    if (const rc_t rc = bases().msgdb.write(e.cur, cur()); rc != 0) {
      put_line(str_printf("\a Error %u writing message record %lu", unsigned(rc), static_cast<unsigned long>(e.cur)));
      (void)press_enter();
    }
  }
  // The scan tests the edited record again: if its new subject no longer matches the search, the
  // next one that matches is shown.
  return step::scan;
}

}  // namespace

void msgdb_editor() {
  msg_editor_run e;
  e.path = bases().msgdb_path;
  e.count = bases().msgdb.count();
  // An empty file, or one without a readable first record, ends the editor before anything is
  // drawn.
  if (e.count == 0 || !scan(e)) return;
  show(e);
  while (!call_gone()) {
    const step s = command(e);
    if (s == step::quit) return;
    // A search without a match leaves the editor.
    if (s == step::scan && !scan(e)) return;
    if (s != step::again) show(e);
  }
}
