// The RJE menu: start jobs, list them, kill one, list (and mark) the
// output files; the sysop's submenu lists any user's jobs and files, the
// running jobs and the jobs of one day.
#include <cstring>

#include "common/dates.h"
#include "common/field_text.h"
#include "common/file_rec.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "session/line/activity.h"
#include "session/menus/bases.h"
#include "session/display/display.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/menus/menu.h"
#include "session/line/output.h"
#include "session/core/startup.h"
#include "session/logon/logon.h"
#include "session/files/marked.h"
#include "session/jobs/jobs.h"

namespace {

// The config is reached through the session on each call, so the session must have its node_cfg
// set before any listing or menu here runs.
node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

// An exact match with one of the two configured levels, not a minimum: a level above both does not
// count as sysop here.
bool is_sysop() { return me().LEVEL == std::uint16_t(cfg().SYSOP_LVL) || me().LEVEL == std::uint16_t(cfg().SYSOP_MAIL_LVL); }
bool allowed(int i) { return std::uint16_t(cfg().RJEMENU_LVL[i]) <= me().LEVEL; }
std::string rje_dat_path() { return dir_file(config_text(cfg().SESSION_DIR), "rje.dat"); }

// Which records rje_list shows and how. With `active` unset it lists one user's jobs; set with an
// empty `date`, the running jobs of all users; set with a date, all jobs started that day.
// `extended` adds the PID and the program lines. rje_sysop sets these and must clear them again,
// as the one object serves the ordinary listing too.
struct list_mode {
  bool active = false;
  bool extended = false;
  std::string date;
};
list_mode& mode() {
  static list_mode m;
  return m;
}

std::string ask(const std::string& prompt, std::uint16_t max) {
  put_string(prompt);
  char buf[16] = {};
  // The limit passed on is at most 15, one less than the buffer, whatever the caller of ask wants.
  get_line(buf, max < sizeof buf - 1 ? max : sizeof buf - 1);
  return buf;
}

// Year, month, day order of two "MM/DD/YYYY" dates.
long date_key(std::string_view d) {
  // Too short for a full date: 0 sorts before every real date, so listed drops a record with a
  // blank STARTDATE.
  if (d.size() < 10) return 0;
  auto num = [&](std::size_t at, std::size_t n) { return std::atol(std::string(d.substr(at, n)).c_str()); };
  // "03/15/2021" becomes 2021 * 10000 + 3 * 100 + 15 = 20210315, so comparing the numbers compares
  // the dates.
  return num(6, 4) * 10000 + num(0, 2) * 100 + num(3, 2);
}

// A date typed in either order, as "MM/DD/YYYY"; empty when the answer
// is blank.  The listing and the sysop's day word a bad date each their way.
std::string ask_date(const char* prompt, bool sysop_day = false) {
  // Asks until the answer is valid or blank; callers take the blank as the wish to quit.
  for (;;) {
    std::string d = ask(prompt, 11);
    remove_spaces(d);
    if (d.empty()) return d;
    if (valid_date(d)) return d;
    set_colour(12, 0);
    put_string("\a");
    if (!sysop_day) {
      put_line("Invalid Date Entered!");
      continue;
    }
    put_string("Invalid Date\r\n");
    set_colour(11, 0);
  }
}

void list_header() {
  put_string("\r\n");
  set_colour(14, 0);
  // The same test as in list_row: the column's title and its values must appear together.
  const bool pid = mode().extended || is_sysop();
  if (mode().active) {
    put_line("                     (Seconds)");
    put_string("  RJE_NAME START_DATE START  STOP_DATE  STOP   USER_ID   STATUS C  L ");
  } else {
    put_line("                     (Seconds)          (S e c o n d s)");
    put_string("  RJE_NAME START_DATE START  STOP_DATE  STOP   TTL_TIME  STATUS C  L ");
  }
  put_line(pid ? "PID" : "");
  set_colour(10, 0);
}

// The sixth number has two meanings: the user ID in active mode, where rows belong to different
// users, else the job's total seconds. list_header changes its title by the same flag.
void list_row(const rje_rec& r) {
  const char fmt = me().DATEFORMAT;
  std::string row = str_printf("%-10s %10s %5lu %10s %5lu %10lu %s %u %02u ", std::string(field_text(r.NAME)).c_str(),
                               date_to_user(field_text(r.STARTDATE), fmt).c_str(), (unsigned long)std::uint32_t(r.STARTTIME),
                               date_to_user(field_text(r.STOPDATE), fmt).c_str(), (unsigned long)std::uint32_t(r.STOPTIME),
                               (unsigned long)std::uint32_t(mode().active ? r.USERID : r.SECONDS),
                               r.STATUS ? "   done" : "running", unsigned(std::uint16_t(r.PRTYCLASS)),
                               unsigned(std::uint16_t(r.PRTYLEVEL)));
  if (mode().extended || is_sysop()) row += str_printf("%u", unsigned(r.PID));
  put_line(row);
  if (mode().extended) {
    set_colour(11, 0);
    put_line(str_printf("  PGM: \"%s\"", std::string(field_text(r.PGMNAME)).c_str()));
    put_line(str_printf("PARMS: \"%s\"", std::string(field_text(r.PARMS)).c_str()));
    set_colour(10, 0);
  }
}

// USER counts only outside active mode, which is why rje_sysop can pass 0 for its listings of all
// users. Deleted records and those started before FROM (a date_key number) are dropped in every
// mode.
bool listed(const rje_rec& r, std::int32_t user, long from) {
  if (r.DELETED != 0 || date_key(field_text(r.STARTDATE)) < from) return false;
  if (mode().active && mode().date.empty()) return r.STATUS == 0;
  if (mode().active) return field_text(r.STARTDATE) == mode().date;
  return r.USERID == user;
}

// Ends the process behind record N. The record itself is not touched here: its completion is left
// to the job monitor or to rjemon, which see that the process is gone.
void kill_job(const rje_rec& r, std::uint32_t n) {
  rje_job_id id;
  // Starts as an error, so a job already done, a record without a stored identity and a PID that
  // does not match all end in the message below.
  rc_t rc = platform::ERROR_INVALID_PROCID;
  // The record keeps only the low 16 bits of the PID, so the full one is cut before comparing:
  // 70000 is held as 4464. The identity stored beside the record supplies the whole PID and the
  // start time.
  if (r.STATUS == 0 && load_rje_ident(rje_dat_path(), n, id) && std::uint16_t(id.pid & 0xFFFF) == r.PID) {
    rc = platform::kill_process_as(id.pid, id.start, false);
    // The second form of the call is tried only when the first has failed, and its result then
    // decides the message.
    if (rc != 0) rc = platform::kill_process_as(id.pid, id.start, true);
  }
  if (rc != 0) {
    set_colour(12, 0);
    put_string(str_printf("\r\n Error %u Killing Process. Check to make sure Process is still running!\r\n", unsigned(rc)));
    return;
  }
  std::string text = str_printf("\r\n Process \"%s\" Killed.\r\n", std::string(field_text(r.NAME)).c_str());
  put_string(text);
  log_activity(text);
}

std::int32_t ask_user_id() {
  for (;;) {
    std::string t = ask("Enter User ID to use => ", 7);
    // IDs are shown to users with a slash, so "/123" and "123" are both taken.
    if (!t.empty() && t[0] == '/') t.erase(0, 1);
    // Only the first character is checked; strtoul stops at the first non-digit, so "12ab" gives
    // 12.
    if (!t.empty() && t[0] >= '0' && t[0] <= '9') return std::int32_t(std::strtoul(t.c_str(), nullptr, 10));
    set_colour(12, 0);
    put_string("\a Invalid UserID\r\n");
    set_colour(11, 0);
  }
}

// True leaves the RJE menu with CODE as rje_menu's result; false brings the menu up again, which
// is also what an option without a case here does.
bool run_item(int i, int& code) {
  switch (i) {
    case rjemenu::QUIT: code = 0; return true;
    case rjemenu::STATUS:
      log_activity("Viewing RJE Stats");
      rje_list(cfg().CALLER_ID);
      break;
    case rjemenu::LIST: rje_run(); break;
    case rjemenu::DELETE: rje_kill(); break;
    case rjemenu::FILES: rje_files(cfg().CALLER_ID); break;
    case rjemenu::SYSOP: rje_sysop(); break;
    case rjemenu::HELP:
      if (show_file(dir_file(config_text(cfg().HELP_DIR), "RJEHELP")) == 0) put_line("Help not available!");
      put_string("\r\n");
      (void)press_enter();
      break;
    case rjemenu::GOODBYE:
      if (cfg().VERIFY_GOODBYE) {
        put_string("Disconnect? (Y/N) => ");
        // Any key but Y leaves the switch, not the menu: the function returns false and the caller
        // stays.
        if (get_key() != 'Y') break;
      }
      code = -1;
      return true;
    case rjemenu::OPT1: (void)show_file(dir_file(config_text(cfg().DISPLAY_DIR), "RJEOPT1")); break;
    case rjemenu::OPT2: (void)show_file(dir_file(config_text(cfg().DISPLAY_DIR), "RJEOPT2")); break;
    default: break;
  }
  return false;
}

}  // namespace

// Scans the whole job file once, with the filter and layout taken from mode(). USER matters only
// when `active` is unset.
void rje_list(std::int32_t user) {
  put_string("\r\n");
  session().more_count = 0;
  std::string from = "01/01/1980";
  // Only the ordinary listing asks for a starting date; in active mode rje_sysop has already asked
  // for the day, if one is needed.
  if (!mode().active) {
    put_string("\r\n");
    set_colour(11, 0);
    from = ask_date(me().DATEFORMAT == 'E' ? "Starting Date (DD.MM.YYYY) (blank quits) => "
                                           : "Starting Date (MM/DD/YYYY) (blank quits) => ");
    set_colour(15, 0);
    if (from.empty()) return;
  } else if (!mode().date.empty()) {
    from = mode().date;
  }
  put_string("\r\n Scanning RJE database...\r\n");
  const long start = date_key(from);
  int count = 0;
  bool nonstop = false;
  RecordFile<rje_rec>& db = bases().rjedb;
  // Taken once, so jobs added while the caller pages through the list do not appear in it.
  const std::uint32_t total = db.is_open() ? db.count() : 0;
  for (std::uint32_t n = 0; n < total; ++n) {
    rje_rec r{};
    if (db.read(n, r) != 0) break;
    if (!listed(r, user, start)) continue;
    if (!nonstop) {
      // Asked before the row is printed, so a stop at the first match leaves count 0 and ends the
      // listing without header or total.
      char k = more_prompt();
      if (k == 'n') nonstop = true;
      if (k == 's') break;
    }
    // The More count: the header is three lines, a row's program lines
    // three more.
    if (count == 0) {
      list_header();
      session().more_count += 3;
    }
    list_row(r);
    if (mode().extended) session().more_count += 3;
    ++count;
  }
  if (count == 0) return;
  // Tested before the mode: a sysop gets the plain total, since his lists may cover several users.
  if (is_sysop())
    put_string(str_printf("\r\n %d RJE records listed\r\n", count));
  else if (mode().active)
    put_string(str_printf("\r\n %d ACTIVE RJE records listed\r\n", count));
  else
    put_string(str_printf("\r\n %d RJE records listed for user /%lu\r\n", count,
                          (unsigned long)std::uint32_t(cfg().CALLER_ID)));
  put_string("\r\n End of List...");
  set_colour(11, 0);
  (void)press_enter();
}

void rje_kill() {
  RecordFile<rje_rec>& db = bases().rjedb;
  if (!db.is_open() || db.count() == 0) {
    put_string("\a\r\n No RJE records on system!\r\n");
    return;
  }
  std::string name;
  // A blank answer or one that begins with a space quits; any length other than 10 is asked again.
  for (;;) {
    put_string("\r\n");
    name = ask("<Kill RJE Job>\r\n Enter 10-character RJE Jobname (blank quits) => ", 11);
    if (name.empty() || name[0] == ' ') return;
    if (name.size() == 10) break;
    put_string("\a");
  }
  upper_string(name);
  // Of the records of that name: the caller's running one first (any
  // caller's for the sysop), else the first.
  const bool sysop = is_sysop();
  // Record numbers are 32-bit unsigned; the wider signed type leaves -1 free to mean none found.
  std::int64_t first = -1, mine = -1;
  rje_rec found{}, r{};
  for (std::uint32_t n = 0; n < db.count(); ++n) {
    if (db.read(n, r) != 0) break;
    std::string rn(field_text(r.NAME));
    upper_string(rn);
    if (rn != name) continue;
    if (first < 0) first = n;
    if (r.STATUS == 0 && (sysop || r.USERID == cfg().CALLER_ID)) {
      mine = n;
      break;
    }
  }
  if (first < 0) return;
  // With the caller's finished job at record 3 and his running one of the same name at 7, first is
  // 3 and mine is 7, so 7 is taken. Without a running one, record 3 goes on to kill_job, which
  // reports the error.
  const std::uint32_t at = std::uint32_t(mine >= 0 ? mine : first);
  if (db.read(at, found) != 0) return;
  // Checked again because the fallback record may belong to another user.
  if (sysop || found.USERID == cfg().CALLER_ID) {
    kill_job(found, at);
  } else {
    set_colour(12, 0);
    put_string("\r\n Sorry, you can only kill RJE jobs Started by You!\r\n");
  }
  (void)press_enter();
}

// Selects by the same area, owner and name prefix as mark_output in rjemon.cpp, but also shows
// expired files, in a colour of their own.
void rje_files(std::int32_t user) {
  RecordFile<file_rec>& db = bases().filedb;
  const std::uint32_t total = db.is_open() ? db.count() : 0;
  if (total == 0) {
    set_colour(12, 0);
    put_string("\a\r\n No Files on System!");
    platform::sleep_ms(500);
    return;
  }
  set_colour(14, 0);
  put_string("\r\n Scanning File Database... \r\n");
  // User 12 gives "U12@". The "@" ends the number, so user 1's prefix "U1@" does not match the
  // files of user 12.
  std::string prefix = str_printf("U%lu@", (unsigned long)std::uint32_t(user));
  upper_string(prefix);
  const char area = to_upper(cfg().RJE_AREA);
  const std::int32_t today = day_count(rje_date(platform::now_local()));
  int count = 0, expired = 0;
  for (std::uint32_t n = 0; n < total; ++n) {
    file_rec r{};
    if (db.read(n, r) != 0) break;
    std::string name(field_text(r.NAME));
    upper_string(name);
    if (to_upper(r.AREA) != area || r.DELETED != 0 || r.WHO != user || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (count == 0) set_colour(10, 0);
    const std::string_view exp = field_text(r.EXPDATE);
    // A file whose EXPDATE is today already counts as expired, the same limit as still_offered; an
    // empty date never expires.
    const bool old = !exp.empty() && day_count(exp) <= today;
    if (old) {
      ++expired;
      set_colour(12, 0);
    }
    std::string line = str_printf("%-12s  CREATED: %s  ", std::string(field_text(r.NAME)).c_str(),
                                  date_to_user(field_text(r.DATE), me().DATEFORMAT).c_str());
    line += str_printf("EXPIRES: %s  SIZE: %lu", date_to_user(exp, me().DATEFORMAT).c_str(), (unsigned long)r.SIZE);
    // Padded to 72 columns so that the record numbers line up.
    if (line.size() < 72) line.append(72 - line.size(), ' ');
    line += str_printf("#%lu", (unsigned long)n);
    put_line(line);
    if (old) set_colour(10, 0);
    (void)mark_file({session().cur_filebase.load() == 255 ? std::uint8_t(0) : session().cur_filebase.load(), n});
    ++count;
  }
  put_string("\r\n");
  set_colour(11, 0);
  std::string tail = str_printf("%u file%s listed", unsigned(count), count == 1 ? "" : "s");
  if (expired) tail += str_printf(" (%d file%s expired)", expired, expired == 1 ? "" : "s");
  put_line(tail);
  (void)press_enter();
}

void rje_sysop() {
  if (!is_sysop()) {
    set_colour(12, 0);
    put_string(str_printf("\r\nSorry, that option is not available to level %d users!\r\n", int(me().LEVEL)));
    return;
  }
  RecordFile<rje_rec>& db = bases().rjedb;
  if (!db.is_open() || db.count() == 0) {
    set_colour(12, 0);
    put_string("\a\r\n No RJE Files on System!");
    platform::sleep_ms(500);
    return;
  }
  // Both ways out of the loop are breaks, so the reset after it is reached. A return from inside
  // would leave extended rows switched on for the ordinary listing.
  mode().extended = true;
  const bool us = me().DATEFORMAT == 'U';
  for (;;) {
    if (session().session_ending.load()) break;
    set_colour(14, 0);
    put_string("\r\n RJE Sysop Utilities Submenu\r\n");
    set_colour(11, 0);
    put_line("1 - List RJE jobs by ID, with extended information");
    put_line("2 - List Files ready to download for a User ID");
    put_line("3 - List all Active (running) RJE jobs");
    put_line(std::string("4 - List all jobs run on ") + (us ? "MM/DD/YYYY" : "DD.MM.YYYY"));
    put_line("Q - Quit Sysop Utilities Submenu");
    std::string c = ask("\r\n Enter Choice (1,2,3,4,Q) => ", 2);
    put_string("\r\n");
    // An empty answer becomes 0, matches no choice and shows the submenu again.
    const char k = c.empty() ? 0 : to_upper(c[0]);
    if (k == 'Q') break;
    if (k == '4') {
      mode().date = ask_date(us ? " Enter Date (MM/DD/YYYY) (blank quits) => " : " Enter Date (DD.MM.YYYY) (blank quits) => ", true);
      if (mode().date.empty()) continue;
    } else {
      // Choice 3 relies on this: listed takes active mode with a date as one day's jobs, not the
      // running ones.
      mode().date.clear();
    }
    if (k == '1') rje_list(ask_user_id());
    else if (k == '2') rje_files(ask_user_id());
    else if (k == '3' || k == '4') {
      mode().active = true;
      rje_list(0);
      mode().active = false;
      mode().date.clear();
    }
  }
  mode().extended = false;
}

// The outer loop draws the menu anew after each option; the inner one only repeats the prompt. A
// chat request or the session's end returns 0, the same as quitting.
int rje_menu() {
  log_activity("IN RJE MENU");
  menu().block_state = 0;
  option_menu spec;
  spec.options = rjemenu::COUNT;
  spec.keys = cfg().RJEMENU_KEY;
  spec.texts = cfg().RJEMENU_TXT;
  spec.header = config_text(cfg().RJEMENU_HDR);
  spec.file = dir_file(config_text(cfg().MENU_DIR), "RJEMENU");
  spec.probe = dir_file(config_text(cfg().MENU_DIR), "rjemenu");
  spec.allowed = allowed;
  find_menu_files(spec);
  for (;;) {
    if (session().session_ending.load()) return 0;
    reset_stop_flags();
    if (session().chat_request.load()) return 0;
    std::string prompt = "RJE Menu (";
    // When drawing does not complete, the pass starts over, which checks for the session's end and
    // a chat request first.
    if (!draw_option_menu(spec, prompt)) continue;
    int option = -1;
    for (;;) {
      send_menu_prompt(prompt);
      option = read_menu_choice(spec);
      if (option == MENU_CHAT) return 0;
      if (option == MENU_ENDING) return 0;
      // Any other negative answer repeats the prompt without drawing the menu again.
      if (option >= 0) break;
    }
    put_string("\r\n");
    int code = 0;
    if (run_item(option, code)) return code;
  }
}

// Must run before the session can end: stop_jobs is reached through its seam, and without it the
// job threads would not be stopped before the handles close.
void wire_jobs() {
  startup_seams().rje_menu = rje_menu;
  startup_seams().stop_jobs = stop_jobs;
  display_seams().run_remote_job = rje_run;
  logon_seams().start_rjemarkfiles = start_rjemarkfiles;
}
