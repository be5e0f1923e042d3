/*
 * Runs the sysop's user editor as a loop: settle finds the next record that passes the filter,
 * show draws it, and command takes one line that moves the position or changes the record. One
 * user_editor_run carries the open files, the position and two copies of the record, the one being
 * edited and the one as read, so that a write can pass on just the difference. Since settle reads
 * the record again, changes must be written before it is called. The loop ends on quit, when no
 * further record is accepted, on an ID mismatch or when the call is gone.
 */
#include "session/sysop/user_editor.h"

#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "common/user_db.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon_steps.h"
#include "session/menus/user_search.h"
#include "session/sysop/print_users.h"
#include "session/sysop/record_line.h"

namespace {

// The state of one run of the editor. CUR is both the record number and the user's number, and
// COUNT is taken once at the start, so users added meanwhile are out of reach until the next run.
struct user_editor_run {
  RecordFile<user_rec> users;
  RecordFile<user_key> keys;
  std::string dir;
  std::uint32_t count = 0;
  std::uint32_t cur = 0;
  std::int32_t filter = 0;  // 0 none, -1 remote-mail accounts, else a level
  user_rec work{};
  user_rec was{};  // the working copy as it was read
  bool done = false;
};

void new_page() {
  if (session().line_type.load() == LINE_CONSOLE) clear_screen();
  else put_char('\f');
}

// A level matches exactly, not as a minimum: filter 50 passes level 50 and not 60.
bool passes(const user_editor_run& e, const user_rec& u) {
  if (e.filter == -1) return to_upper(u.TYPE) == 'M';
  return e.filter <= 0 || u.LEVEL == e.filter;
}

std::string names_of(const user_rec& u) {
  // A name may fill its field without a terminating zero, so each length is bounded by the field's
  // size.
  std::string s = str_printf("%.*s %.*s %.*s", int(strnlen(u.FIRSTNAME, sizeof u.FIRSTNAME)), u.FIRSTNAME,
                             int(strnlen(u.MIDDLENAME, sizeof u.MIDDLENAME)), u.MIDDLENAME,
                             int(strnlen(u.LASTNAME, sizeof u.LASTNAME)), u.LASTNAME);
  // An empty middle name leaves two blanks side by side, which this closes up.
  squeeze_once(s);
  return s;
}

// The record's one-byte ID keeps the low 8 bits of its record number;
// anything else is a record written at the wrong place.
bool id_fits(const user_rec& u, std::uint32_t r) { return std::uint8_t(u.ID) == std::uint8_t(r & 0xFF); }

// Writes the working copy's changes; false when the editor must end.
bool write_back(user_editor_run& e) {
  // Checked before anything is written. Record 300 must carry ID 44, as 300 & 0xFF is 44; a
  // mismatch ends the editor with the record left as it was.
  if (!id_fits(e.work, e.cur)) {
    const std::string text = str_printf("\r\n Error - USER ID mismatch (ID=%lu, REF=%lu). Exiting User Database Section",
                                        static_cast<unsigned long>(std::uint8_t(e.work.ID)),
                                        static_cast<unsigned long>(e.cur));
    put_line(text);
    log_activity(text);
    (void)press_enter();
    return false;
  }
  user_write_target t{e.users, e.keys, e.dir};
  std::string error;
  // A failed write is shown but does not end the editor, since the other copies are still written.
  if (!write_user_changes(t, e.cur, e.work, e.was, error)) {
    set_colour(4, 0);
    put_line("\a" + error);
    set_colour(3, 0);
    (void)press_enter();
  }
  log_activity(str_printf("Sysop changed user /%lu", static_cast<unsigned long>(e.cur)));
  return true;
}

// From E.cur on, the first record that passes the filter (a deleted one
// only when the sysop undeletes it) into the working copy; false at the
// end of the file.
bool settle(user_editor_run& e) {
  for (; e.cur < e.count; ++e.cur) {
    // A record that cannot be read is passed over like one that fails the filter.
    if (!read_user_live(e.users, e.cur, e.work) || !passes(e, e.work)) continue;
    // Taken before the undelete, so that the cleared DELETED byte counts as a change and gets
    // written.
    e.was = e.work;
    if (!e.work.DELETED) return true;
    put_string(str_printf("/%lu (%s) ", static_cast<unsigned long>(e.cur), names_of(e.work).c_str()));
    set_colour(4, 0);
    put_string("User is Deleted! Undelete User? (Y/N) => ");
    set_colour(3, 0);
    if (get_key() != 'Y') continue;
    e.work.DELETED = 0;
    if (!write_back(e)) {
      e.done = true;
      return false;
    }
    // The record is read afresh after the write, so that later edits are compared with what is
    // stored now.
    if (!read_user_live(e.users, e.cur, e.work)) continue;
    e.was = e.work;
    return true;
  }
  return false;
}

void show(const user_editor_run& e) {
  new_page();
  for (const std::string& line : user_record_lines(e.work, e.cur)) print_record_line(line);
}

// A blank answer keeps the present filter; an answer that is not a number reads as 0 and clears
// it.
void match(user_editor_run& e) {
  put_string("Match on what security level? (-1=MAIL, blank quits) => ");
  std::string a = read_line_as(6, false);
  remove_spaces(a);
  put_string("\r\n");
  if (a.empty()) return;
  const long v = std::atol(a.c_str());
  if (v == -1) {
    put_line("Matching on MAIL accounts " + a);
  } else if (v > 0) {
    put_line("Matching on Security Level " + a);
  } else {
    put_line("\a Invalid Security Level (0)");
    e.filter = 0;
    return;
  }
  e.filter = std::int32_t(v);
  // Back to the first record, so that settle finds the first match in the whole file.
  e.cur = 0;
}

void go_to(user_editor_run& e, const std::string& a) {
  const std::string digits = a.substr(1);
  char* end = nullptr;
  const unsigned long n = std::strtoul(digits.c_str(), &end, 10);
  // Numbers run from 0 to count - 1, and digits must fill the rest of the line: with 3 records /2
  // is taken, /3 and /2x are not.
  if (digits.empty() || *end != 0 || n >= e.count) {
    set_colour(4, 0);
    put_line("\aInvalid /ID");
    set_colour(3, 0);
    (void)press_enter();
    return;
  }
  e.cur = std::uint32_t(n);
}

// One command on the record shown; false when the editor ends.
bool command(user_editor_run& e) {
  set_colour(11, 0);
  put_string("COMMAND (FIELDNAME, Quit, Match, Nxt, Prev, Srch, Del, /ID) => ");
  set_colour(14, 0);
  std::string a = read_line_as(20, true);
  remove_spaces(a);
  upper_string(a);
  // A bare Enter draws the same record again without reading it.
  if (a.empty()) return true;
  if (a == "Q" || a == "QUIT") return false;
  if (a == "N" || a == "NXT") {
    // Next and Prev wrap round: with 5 records, Next at 4 goes to 0 and Prev at 0 goes to 4.
    e.cur = e.cur + 1 >= e.count ? 0 : e.cur + 1;
  } else if (a == "P" || a == "PREV") {
    e.cur = e.cur == 0 ? e.count - 1 : e.cur - 1;
  } else if (a == "S" || a == "SRCH") {
    user_search();
  } else if (a == "D" || a == "DEL") {
    put_string("Delete this user (Y/N)? => ");
    if (get_key() == 'Y') {
      // Deleting only marks the record, so the numbers of all other users stay valid.
      e.work.DELETED = 1;
      std::string error;
      if (key_delete(e.dir, e.cur, error) != 0) put_line(error);
    }
    if (!write_back(e)) return false;
  } else if (a == "M" || a == "MATCH") {
    match(e);
  } else if (a[0] == '/') {
    go_to(e, a);
  } else {
    // Tried last, so a command word wins over a field label of the same spelling.
    const int changed = user_field_edit(a, e.work);
    if (changed == 1 && !write_back(e)) return false;
    if (changed == -1) {
      put_char('\a');
      set_colour(4, 0);
      put_line(str_printf("Invalid Fieldname \"%s\"", a.c_str()));
      set_colour(3, 0);
      (void)press_enter();
    }
  }
  // Reads the record again and moves on if it no longer passes, as when a level is changed under a
  // level filter. A user just deleted is offered for undeletion at once.
  return settle(e);
}

}  // namespace

void userdb_editor() {
  user_editor_run e;
  e.dir = data_dir();
  if (e.users.open(user_dat_path(e.dir), "USER", platform::OPEN_ACTION_OPEN_IF_EXISTS) != 0) return;
  (void)e.keys.open(user_key_path(e.dir), "KEY", platform::OPEN_ACTION_OPEN_IF_EXISTS);
  // An open printout takes the routine over before anything is drawn or filtered.
  if (printout().mode != 0) {
    print_user_records(e.users);
    return;
  }
  new_page();
  e.count = e.users.count();
  if (e.count == 0 || !settle(e)) return;
  do {
    show(e);
  } while (command(e) && !e.done && !call_gone());
}
