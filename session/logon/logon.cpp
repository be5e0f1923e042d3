// The LOGIN dialogue, the lookup of the caller and his password.
#include "session/logon/logon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/password.h"
#include "common/text.h"
#include "platform/clock.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/core/startup.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon_steps.h"

using namespace platform;

logon_state& logon() {
  static logon_state state;
  return state;
}

logon_seams_t& logon_seams() {
  static logon_seams_t seams;
  return seams;
}

void reset_logon() {
  logon_state& s = logon();
  s.claim.lock = {};
  (void)s.keyfile.close();
  (void)s.userdb.close();
  s.typed_first.clear();
  s.typed_middle.clear();
  s.typed_last.clear();
  s.name_first.clear();
  s.name_middle.clear();
  s.name_last.clear();
  s.first_sysop = false;
  s.user_id = NO_USER;
  s.new_user_id = NO_USER;
  s.claim.id = NO_USER;
  s.claim.reused = false;
  // The hooks are cleared as well, so they must be set again after a reset.
  logon_seams() = {};
}

namespace {

constexpr int ERROR_LIMIT = 10;
constexpr int PASSWORD_TRIES = 3;

// The bar stands in column 46 and the dashes begin in column 47, where typing begins: each of the
// three name prompts is 47 characters long, for instance 34 spaces plus the 13 of "LAST Name => ".
const std::string RULER_20 = std::string(46, ' ') + "|--------------------|";
const std::string RULER_10 = std::string(46, ' ') + "|----------|";

// ---- the LOGIN prompts ----

struct error_count {
  // Starts at -1 because login_round counts one at the start of each round, which brings the first
  // round to 0. Ten empty answers in that round then reach the limit. The count is never set back
  // between rounds.
  int n = -1;
  void add() {
    if (++n >= ERROR_LIMIT) logon_error_limit();
  }
};

// Playback of PROGRAM_DIR\vplay.n on the console.
void start_playback() {
  // This runs in each login round; the playback_on test keeps a second round from opening the file
  // again.
  if (session().line_type.load() != LINE_CONSOLE || session().playback_on.load()) return;
  std::string path = program_file(str_printf("vplay.%u", unsigned(cfg().NODE)));
  if (!file_exists(path)) return;
  int h = NO_HANDLE;
  rc_t rc = open_file(path, h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE);
  std::string text;
  if (rc == 0) {
    // The handle is stored before the flag goes up, so code that sees playback on finds the handle
    // in place.
    session().play_record_handle = h;
    session().playback_on = true;
    text = str_printf("<< Playing \"%s\" >>\r\n", path.c_str());
  } else {
    text = str_printf("<< Error %u Opening \"%s\" >>\r\n", rc, path.c_str());
  }
  put_string(text);
  log_activity(text);
}

// "//0" on the console: the session's input from here on into
// PROGRAM_DIR\vrecord.n.
void start_recording() {
  // An earlier recording is deleted first, because the open below would accept the existing file
  // with its old contents.
  std::string path = program_file(str_printf("vrecord.%u", unsigned(cfg().NODE)));
  (void)os_delete(path);
  int h = NO_HANDLE;
  rc_t rc = open_file(path, h, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
  std::string text;
  if (rc == 0) {
    session().play_record_handle = h;
    session().recording_on = true;
    text = str_printf("<< Recording session input to \"%s\" >>\r\n", path.c_str());
  } else {
    text = str_printf("<< Error %u opening \"%s\" >>\r\n", rc, path.c_str());
  }
  put_string(text);
  log_activity(text);
}

// A name line read with empty answers let through, so the logon can
// count them.
std::string read_name(std::uint16_t max, bool no_digit) {
  // The exchange clears need_text and remembers its old value in one step; the value is put back
  // after the read, so other prompts keep their own setting.
  bool need = session().need_text.exchange(false);
  session().no_leading_digit = no_digit;
  std::string s = read_text(max);
  session().no_leading_digit = false;
  session().need_text = need;
  if (!s.empty()) put_string("\r\n");
  return s;
}

// An answer of spaces alone is empty after remove_spaces and counts as an error. The prompt is not
// shown again; the read simply repeats.
std::string ask_first(error_count& errors) {
  for (;;) {
    std::string first = read_name(20, true);
    remove_spaces(first);
    if (!first.empty()) return first;
    errors.add();
  }
}

std::string ask_middle() {
  put_line(RULER_10);
  put_string("MIDDLE Name or initial (X or blank if none) => ");
  std::string m = read_name(10, false);
  // A blank answer is valid here and costs no error. It becomes "X", which login_round turns into
  // an empty middle name.
  if (is_blank(m)) m = "X";
  put_string("\r\n");
  return m;
}

bool last_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '_';
}

// The inner loop repeats the read for empty answers, each counted toward the limit. A wrong first
// character goes round the outer loop, which shows the ruler and prompt again. last[0] is read
// only once the text is known not to be empty.
std::string ask_last(error_count& errors) {
  for (;;) {
    put_line(RULER_20);
    put_string(std::string(34, ' ') + "LAST Name => ");
    std::string last;
    for (;;) {
      last = read_name(20, false);
      remove_spaces(last);
      if (!last.empty()) break;
      errors.add();
    }
    if (last_name_start(last[0])) return last;
    put_string("\r\nLast name must start with an alphanumeric character!\r\n");
  }
}

// One round of the LOGIN prompts: true when the caller is in.
bool login_round(error_count& errors) {
  // Each round counts one, so names that are not found or not confirmed also use up the limit.
  errors.add();
  put_string("\r\n");
  put_line(RULER_20);
  put_string(std::string(18, ' ') + "LOGIN: FIRST Name or /id# => ");
  start_playback();
  std::string first = ask_first(errors);
  logon().typed_first = first;
  if (first[0] == '/') {
    // "//0" must stand alone or be followed by a space; "//01" does not start a recording.
    if (session().line_type.load() == LINE_CONSOLE && first.rfind("//0", 0) == 0 &&
        (first.size() == 3 || first[3] == ' '))
      start_recording();
    // "//0" ends up here too, since its second character is a slash: the console sees the message
    // and the next round is already being recorded.
    if (first.size() < 2 || first[1] < '0' || first[1] > '9') {
      put_line("\a\r\n Invalid UserID");
      return false;
    }
    // Both nonzero results of find_user, 1 and 2, lead to another round.
    return find_user(first) == 0;
  }
  logon().typed_middle = ask_middle();
  logon().typed_last = ask_last(errors);
  put_string("\r\n");
  if (logon().typed_middle == "X" || logon().typed_middle == "x") logon().typed_middle.clear();
  std::string name = logon().typed_first + " " + logon().typed_middle + " " + logon().typed_last;
  // With no middle name the join leaves two spaces together. They are reduced to one so that the
  // name has the form in which first_sysop builds the configured name.
  squeeze_once(name);
  return find_user(name) == 0;
}

// ---- find_user ----

std::string plain_upper(std::string s) {
  // Upper case and no dots, so "J." and "j" both become "J". The typed name and the configured
  // sysop name pass through here alike, or they could not be compared.
  upper_string(s);
  std::string out;
  for (char c : s)
    if (c != '.') out += c;
  return out;
}

void show_from_line() {
  if (cfg().GEO_PRIVACY == 1) return;
  put_line(from_line(me()));
}

// The last line the confirmation showed, for the log.
std::string confirmation_line(const std::string& name_line) {
  return cfg().GEO_PRIVACY == 1 ? name_line : from_line(me());
}

void log_found_user(const std::string& shown) {
  user_rec& u = me();
  log_activity(shown);
  log_activity(str_printf("BAUD: %u%s, LEVEL: %u, AGE: %d, TYPE: %c", unsigned(cfg().CONNECT_BAUD),
                          cfg().EC_CONNECT ? "EC" : "", unsigned(u.LEVEL), age_of(user_text(u.DOB)),
                          to_lower(u.PERIODTYPE)));
  log_activity("USER SINCE: " + date_to_user(user_text(u.FIRSTCALL), u.DATEFORMAT));
  log_activity(str_printf("LASTCALL: %s, PHONE1: %s, PHONE2: %s",
                          std::string(user_text(u.LASTCALL)).c_str(),
                          std::string(user_text(u.PHONE1)).c_str(),
                          std::string(user_text(u.PHONE2)).c_str()));
  if (!user_text(u.MEMODATE1).empty() || !user_text(u.MEMODATE2).empty()) {
    // An empty date is logged as "(nul)" and is not passed to date_to_user. The line is written
    // when at least one of the two dates is set, so one may well be empty.
    auto memo = [&](std::string_view d) { return d.empty() ? std::string("(nul)") : date_to_user(d, u.DATEFORMAT); };
    log_activity("MEMODATES: " + memo(user_text(u.MEMODATE1)) + " and " + memo(user_text(u.MEMODATE2)));
  }
  // Limited to type 'U': publish_caller treats the comment of an 'M' account as holding a
  // password, and this keeps it out of the log.
  if (!user_text(u.SYSOP_COMMENT).empty() && to_upper(u.TYPE) == 'U')
    log_activity("SYSOP COMMENT: " + std::string(user_text(u.SYSOP_COMMENT)));
}

// Step 5: a user who is found.
int known_user(std::uint32_t id, const std::string& shown) {
  // A locked-out caller is turned away before any password prompt. The log line takes the ID from
  // the parameter, because logon().user_id is not set yet.
  if (me().LOCKED_OUT) {
    put_line("You have been locked out - contact sysop for information");
    log_activity(str_printf("*** Attempted logon by locked-out user \"/%lu\"", static_cast<unsigned long>(id)));
    end_session();
  }
  // Must be set before check_password, which logs the number and whose accept_caller names the
  // marker file and publishes the caller by it.
  logon().user_id = id;
  (void)check_password();
  log_found_user(shown);
  return 0;
}

// A stored "X" means no middle name. Only the online record changes here; user.dat follows when
// logon_done writes that record.
void drop_middle_x(user_rec& u) {
  if (user_text(u.MIDDLENAME) == "X") set_user_text(u.MIDDLENAME, "");
}

int by_id(const std::string& name, std::uint32_t count) {
  // Reads the digits after the slash and stops at the first other character, so "/12AB" means
  // record 12. A number too large becomes the largest value and fails the range test below.
  unsigned long long id = std::strtoull(name.c_str() + 1, nullptr, 10);
  user_rec rec;
  // The range is tested in 64 bits before the cast to 32: with 100 records the highest ID is 99,
  // and 4294967296 is refused where the cast would have made it 0. The count == 0 test comes first
  // because count - 1 would wrap.
  if (count == 0 || id > count - 1ull || logon().userdb.read(static_cast<std::uint32_t>(id), rec) != 0 ||
      is_hole(rec)) {
    put_line("Invalid ID#");
    return 1;
  }
  if (rec.DELETED) {
    put_string("\r\n Deleted ID!\r\n");
    return 1;
  }
  {
    // The record is copied only after it has passed the checks, and under the guard, since the
    // online record is shared.
    caller_segment_guard g;
    *session().online_user = rec;
  }
  drop_middle_x(me());
  std::string line = record_name(me());
  put_line(line);
  show_from_line();
  if (!ask_correct()) return 1;
  return known_user(static_cast<std::uint32_t>(id), confirmation_line(line));
}

// Step 7: user.dat is empty.
int first_sysop(const std::string& typed) {
  const node_config& c = cfg();
  std::string middle(config_text(c.SYSOP_MIDDLE));
  // The configured name gets the same treatment as a typed one: "X" dropped, spaces squeezed,
  // upper case, no dots. "John", "X", "Doe" thus gives "JOHN DOE", which matches a typed "john
  // doe".
  if (middle == "X" || middle == "x") middle.clear();
  std::string sysop = std::string(config_text(c.SYSOP_FIRST)) + " " + middle + " " +
                      std::string(config_text(c.SYSOP_LAST));
  squeeze_spaces(sysop);
  sysop = plain_upper(sysop);
  // Only at the console: a remote caller can never make himself the sysop.
  if (sysop != typed || session().line_type.load() != LINE_CONSOLE) {
    put_line("This system has not been initialized - please call back later.");
    end_session();
  }
  logon().name_first = capitalised(std::string(config_text(c.SYSOP_FIRST)));
  logon().name_middle = capitalised(middle);
  logon().name_last = capitalised(std::string(config_text(c.SYSOP_LAST)));
  std::string shown = logon().name_first + " " + logon().name_middle + " " + logon().name_last;
  squeeze_spaces(shown);
  put_line("VORLAN BBS welcomes new Sysop " + shown);
  put_string("\r\n");
  put_line("You will now go through the new user procedure in");
  put_line("order to get the system initialized. Your security");
  put_line(str_printf("level will be %d as defined in the initialization file.", c.SYSOP_LVL));
  // The flag is up only while claim_new_record runs, so that the registration can tell the first
  // sysop from an ordinary new caller. NO_USER is passed because an empty user.dat has no deleted
  // record to offer.
  logon().first_sysop = true;
  claim_new_record(NO_USER);
  logon().first_sysop = false;
  log_activity("System Initialized - SYSOP entered and added");
  return 0;
}

// Step 6: a name nobody has.
int unknown_user(const std::string& typed, std::uint32_t reuse) {
  put_line("\"" + typed + "\"");
  put_line("Your name was not found in the user database");
  put_string("Is your name spelled correctly? (Y/N) => ");
  if (get_key() != 'Y') return 2;
  if (mailonly_node()) refuse_non_mail();
  // Any value but 'Y' closes the board to new callers. The display file CLOSED takes the place of
  // the built-in text when it is shown; the session ends either way.
  if (to_upper(cfg().OPEN_BOARD) != 'Y') {
    if (!show(display_file("CLOSED"))) {
      put_line("Sorry, the SYSOP is running a CLOSED BBS!");
      put_line("Please contact the SYSOP via voice or mail to gain access.");
    }
    end_session();
  }
  (void)show(display_file("OPEN"));
  // The deleted record found by the lookup is offered for reuse only when the node allows it.
  claim_new_record(to_upper(cfg().REUSE_DEL) == 'Y' ? reuse : NO_USER);
  return 0;
}

// Key files that hid a caller or were cut short: the sysop is told to
// rebuild them.
void note_damaged_keys(const name_lookup& l) {
  // by_name calls this before it looks at the result, so a short key file is logged even when the
  // name was not found. The notes do not stop the logon.
  for (const std::string& path : l.cut_short)
    log_activity(str_printf("<< Sysop Note: key file \"%s\" is cut short - rebuild the keys with keysplit >>",
                            path.c_str()));
  if (!l.found_in.empty())
    log_activity(str_printf("<< Sysop Note: \"/%lu\" was found only in \"%s\" - rebuild the keys with keysplit >>",
                            static_cast<unsigned long>(l.id), l.found_in.c_str()));
}

int by_name(const std::string& name) {
  std::string first, middle, last;
  // Splits at the first two spaces: "JOHN Q DOE" gives JOHN, Q and DOE, while "JOHN DOE" leaves
  // the middle name empty. Anything after the second space belongs to the last name.
  std::size_t sp = name.find(' ');
  first = name.substr(0, sp);
  std::string rest = sp == std::string::npos ? std::string() : name.substr(sp + 1);
  std::size_t sp2 = rest.find(' ');
  if (sp2 == std::string::npos) {
    last = rest;
  } else {
    middle = rest.substr(0, sp2);
    last = rest.substr(sp2 + 1);
  }
  put_string("\r\n Checking User Database ...\r\n");
  user_rec found;
  name_lookup l;
  rc_t rc = find_by_name(data_dir(), logon().userdb, query_of(first, middle, last),
                         to_upper(cfg().REUSE_DEL) == 'Y', found, l);
  // The caller sees only a general message; the path of the key file goes to the local screen. No
  // further round is offered, because the program ends here.
  if (rc != 0) {
    put_line("Error: Can't open keyfile!");
    local_printf("\r\nError: Can't open keyfile \"%s\"\r\n", l.key_path.c_str());
    fatal_exit();
  }
  note_damaged_keys(l);
  if (l.id == NO_USER) return unknown_user(name, l.reuse);
  {
    caller_segment_guard g;
    *session().online_user = found;
  }
  drop_middle_x(me());
  // The ID is appended here because the caller typed a name; by_id leaves it out.
  std::string line = record_name(me()) + str_printf("  (ID: /%lu)", static_cast<unsigned long>(l.id));
  put_line(line);
  show_from_line();
  if (!ask_correct()) return 2;
  return known_user(l.id, confirmation_line(line));
}

// ---- check_password ----

void verify_phone() {
  user_rec& u = me();
  set_colour(4, 0);
  put_line("Please take a moment to verify some information.");
  std::string typed;
  for (;;) {
    set_colour(14, 0);
    put_string("Please enter your phone number (include area code) => ");
    set_colour(15, 0);
    typed = read_text(20);
    put_line(typed);
    if (ask_correct()) break;
    put_char('\a');
  }
  // Only digits are compared, so "555-0100" and "(555) 0100" are equal. Either stored number will
  // do.
  std::string digits = digits_of(typed);
  if (digits == digits_of(user_text(u.PHONE1)) || digits == digits_of(user_text(u.PHONE2))) {
    put_line("Verified! Thank you.");
    log_activity("Verified Phone number");
    return;
  }
  // A wrong number does not end the call or bring the question back. It is logged and, when the
  // hook is set, passed on for a comment at logoff.
  std::string why = "Phone verification error - " + digits;
  log_activity(why);
  if (logon_seams().comment_at_logoff) logon_seams().comment_at_logoff(why);
}

void verify_dob() {
  user_rec& u = me();
  set_colour(4, 0);
  put_line("Please take a moment to verify some information.");
  std::string date;
  for (;;) {
    set_colour(14, 0);
    put_string(std::string("Please enter your date of birth (") +
               (u.DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY") + ") => ");
    set_colour(15, 0);
    date = read_text(20);
    remove_spaces(date);
    date = norm_birth_date(date, now_local().year);
    // The length is tested after norm_birth_date, which can turn a shorter entry into the full ten
    // characters. The shape test that follows catches ten characters that are not digits and
    // slashes in their places.
    if (date.size() != 10) {
      put_char('\a');
      put_line("Invalid Date Format.");
      continue;
    }
    if (!date_shaped(date)) {
      put_char('\a');
      put_line("Invalid date format!");
      continue;
    }
    put_line(date_to_user(date, u.DATEFORMAT));
    if (ask_correct()) break;
    put_char('\a');
  }
  // The comparison uses the slashed form that date_shaped requires, not the caller's display
  // format, which served only for the confirmation above.
  if (date == user_text(u.DOB)) {
    put_line("Verified! Thank you.");
    log_activity("Verified Date of Birth");
    return;
  }
  std::string why = "Birthdate verification error - " + date;
  log_activity(why);
  if (logon_seams().comment_at_logoff) logon_seams().comment_at_logoff(why);
}

void ask_password() {
  user_rec& u = me();
  // The loop has no end condition of its own: it is left by a match, or on the third failure
  // through logon_error_limit, which does not return.
  for (int attempt = 1;; ++attempt) {
    put_string("Password (dots will echo) => ");
    std::string typed = read_text(20);
    pw_check ok = verify_pw(u.PASSWORD, typed, cfg().PARENT_SERNUM);
    if (ok == pw_check::MATCH_OLD_FORM) {
      // Replaced by the stored form now; the record is written at the end
      // of the logon and again at the end of the call.
      if (!store_pw(u.PASSWORD, typed)) local_printf("<< Sysop Note: the password could not be stored anew >>\r\n");
      log_activity("Password stored in the hashed form");
    }
    // Overwrites the typed password whatever the outcome. It has to follow store_pw, which still
    // needs the text.
    std::fill(typed.begin(), typed.end(), '\0');
    // Both kinds of match count as accepted, the old stored form included.
    if (ok != pw_check::NO_MATCH) return;
    log_activity("Invalid Password entered:");
    put_line("Incorrect Password!");
    if (attempt == PASSWORD_TRIES) {
      put_line("Unsuccessful Password attempt after 3 tries - disconnecting");
      log_activity("Disconnecting: 3 bad password attempts");
      logon_error_limit();
    }
  }
}

}  // namespace

int find_user(std::string name) {
  name = plain_upper(name);
  rc_t rc = logon().userdb.open(user_dat_path(data_dir()), "USER");
  if (rc != 0) {
    local_printf("\r\n<< Sysop Note: Error %u opening \"%s\" - nobody can log on >>\r\n", rc,
                 user_dat_path(data_dir()).c_str());
    end_session();
  }
  const std::uint32_t count = logon().userdb.count();
  // The empty file is tested before the slash, so an ID typed on a new system also goes to
  // first_sysop, where it cannot match the sysop's name.
  if (count == 0) return first_sysop(name);
  if (name[0] == '/') return by_id(name, count);
  return by_name(name);
}

int check_password() {
  user_rec& u = me();
  node_config& c = cfg();
  // Must be on before ask_password reads; accept_caller turns it off once the password has
  // matched.
  session().echo_dots = true;
  if (session().line_type.load() == LINE_CONSOLE) log_activity("** LOCAL LOGON **");
  log_activity(str_printf("\"/%lu\" - ", static_cast<unsigned long>(logon().user_id)) + record_name(u) +
               " logging on");
  // On a mail-only node other callers are turned away before they are asked for a password.
  if (mailonly_node()) refuse_non_mail();
  ask_password();
  // Reached only after a match, since ask_password does not return otherwise. It also fills
  // name_first, which the greeting below uses.
  accept_caller();
  u.TYPE = to_upper(u.TYPE);
  // A mail caller is counted and leaves here: no greeting, no new logon stamp, no step of
  // TTL_CALLS and no verification questions.
  if (u.TYPE == 'M') {
    log_activity(str_printf("CALLER NUMBER: %lu", static_cast<unsigned long>(count_call())));
    log_activity("* * * AUTOMATED REMOTE MAIL CALLER * * *");
    return 1;
  }
  DateTime now = now_local();
  // Hours 0 to 11 are morning, 12 to 17 afternoon and 18 to 23 evening.
  put_line(std::string("Good ") + (now.hour < 12 ? "morning " : now.hour < 18 ? "afternoon " : "evening ") +
           logon().name_first + "!");
  std::uint32_t caller = count_call();
  if (c.SHOW_CALLERNUM) {
    std::string text = str_printf("You are the %lu", static_cast<unsigned long>(caller));
    ordinal_suffix(text);
    put_line(text + str_printf(" caller on node %d", c.NODE));
  }
  log_activity(str_printf("CALLER NUMBER: %lu", static_cast<unsigned long>(caller)));
  put_string("\r\n");
  put_line("You last called on " + date_to_user(user_text(u.LASTCALL), u.DATEFORMAT) + " at " +
           std::string(user_text(u.TIMELAST)));
  {
    std::lock_guard g(session().node_guard);
    // Keeps the previous call's date in the node's image, where account_this_period reads it to
    // tell whether a new period has begun.
    set_config_text(c.CALLER_LASTCALL, user_text(u.LASTCALL));
  }
  stamp_logon_now();
  u.TTL_CALLS = u.TTL_CALLS + 1;
  std::string calls = str_printf("This is your %lu", static_cast<unsigned long>(u.TTL_CALLS));
  ordinal_suffix(calls);
  put_line(calls + " call.");
  // The call just counted decides: a setting of 10 asks on calls 10, 20 and so on. Zero turns the
  // question off and must be tested first, as it would otherwise be a divisor.
  if (c.VERIFY_PHONE != 0 && u.TTL_CALLS % c.VERIFY_PHONE == 0) verify_phone();
  if (c.VERIFY_DOB != 0 && u.TTL_CALLS % c.VERIFY_DOB == 0) verify_dob();
  return 1;
}

bool login(int mode) {
  if (mode == 1) {
    account_this_period(1);
    return true;
  }
  error_count errors;
  // The body is empty because login_round does the work. The loop ends with a caller logged on;
  // otherwise the shared error count ends the session.
  while (!login_round(errors)) {
  }
  log_activity(" ");
  account_this_period(0);
  return true;
}

void logon_error_limit() {
  put_line("Logon Error Limit Exceeded - disconnecting");
  log_activity("Disconnecting: Logon Error Limit Exceeded");
  end_session();
}
