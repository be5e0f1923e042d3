// The logon's end: the caller published on the node, the record stored,
// TARNINIT rewritten; the accounting and the small steps around it.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/node_config_io.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/core/startup.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/logon_steps.h"
#include "session/logon/period.h"
#include "session/logon/usage.h"

using namespace platform;

// Both accessors follow the session's pointers without a test, so node_cfg and online_user must be
// set before any logon code runs.
node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::string data_dir() { return std::string(config_text(cfg().SESSION_DIR)); }
std::string program_file(std::string_view name) {
  return dir_file(config_text(cfg().PROGRAM_DIR), name);
}
std::string display_file(std::string_view name) {
  return dir_file(config_text(cfg().DISPLAY_DIR), name);
}

// False both when no hook is set and when the file was not shown, so a caller can fall back on its
// built-in text.
bool show(const std::string& path) {
  return logon_seams().show_file && logon_seams().show_file(path);
}

std::string read_text(std::uint16_t max) {
  // One byte more than max, for the closing zero. The sum is made in unsigned int, so a max of
  // 65535 does not wrap to 0.
  std::string buf(max + 1u, '\0');
  get_line(buf.data(), max);
  // Cuts the string at the first zero, so that its size is the length of the typed text and not of
  // the buffer.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// Only the first letter of the whole text is raised: "VAN DYKE" becomes "Van dyke".
std::string capitalised(std::string s) {
  lower_string(s);
  if (!s.empty()) s[0] = to_upper(s[0]);
  return s;
}

std::string record_name(const user_rec& u) {
  std::string s = std::string(user_text(u.FIRSTNAME)) + " " + std::string(user_text(u.MIDDLENAME)) +
                  " " + std::string(user_text(u.LASTNAME));
  // An empty middle name leaves two spaces in a row, which are reduced here.
  squeeze_once(s);
  return s;
}

std::string from_line(const user_rec& u) {
  return "From " + std::string(user_text(u.CITY)) + ", " + std::string(user_text(u.STATE)) + ", " +
         std::string(user_text(u.COUNTRY));
}

std::string digits_of(std::string_view s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// Tests the form only, so "99/99/9999" passes. The length comes first because the fixed positions
// below rely on it.
bool date_shaped(std::string_view d) {
  if (d.size() != 10 || d[2] != '/' || d[5] != '/') return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  return true;
}

void fatal_exit() {
  // _Exit runs no destructors or exit handlers, so buffered output has to be sent by hand first.
  flush_output();
  std::_Exit(1);
}

std::string norm_birth_date(std::string typed, int current_year) {
  // A year typed with two digits takes the century that puts the date in
  // the past ("60" is 1960), not this year's century.
  std::size_t sep = typed.find_last_of("/.");
  // The year is taken before norm_date rewrites the text; afterwards a two-digit year could no
  // longer be recognised.
  std::string yy = sep == std::string::npos ? std::string() : typed.substr(sep + 1);
  norm_date(typed, current_year);
  if (yy.size() == 2 && yy[0] >= '0' && yy[0] <= '9' && yy[1] >= '0' && yy[1] <= '9' && date_shaped(typed)) {
    int year = current_year / 100 * 100 + std::atoi(yy.c_str());
    // With 2024 as the current year, "25" first gives 2025 and becomes 1925, while "24" stays
    // 2024.
    if (year > current_year) year -= 100;
    typed.replace(6, 4, str_printf("%04d", year));
  }
  return typed;
}

void stamp_logon_now() {
  DateTime now = now_local();
  std::lock_guard g(session().node_guard);  // the watch thread reads the date
  (void)set_field_text(session().logon_date,
                       str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
  (void)set_field_text(session().logon_time, str_printf("%02d:%02d", now.hour, now.minute));
}

// Each call adds one, so a logon must call it once; check_password does so in only one of its two
// branches.
std::uint32_t count_call() {
  std::lock_guard g(session().node_guard);
  cfg().TTL_CALLS = cfg().TTL_CALLS + 1;
  return static_cast<std::uint32_t>(cfg().TTL_CALLS);
}

void accept_caller() {
  user_rec& u = me();
  const std::uint32_t id = logon().user_id;
  // From here on save_user writes the record; before this it returns at once.
  session().logged_on = true;
  publish_caller_for_writeback(static_cast<std::int32_t>(id));
  std::string marker = marker_path(data_dir(), id);
  // An existing marker is left as it is, and a missing one is created empty. A failure to create
  // it does not stop the logon.
  if (!file_exists(marker)) {
    int h = NO_HANDLE;
    if (open_file(marker, h, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                  OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE) == 0)
      (void)close_file(h);
  }
  if (logon_seams().start_rjemarkfiles) logon_seams().start_rjemarkfiles();
  if (logon_seams().use_msgbase) logon_seams().use_msgbase(0);
  set_screen_rows(u.LINES_PAGE);
  session().echo_dots = false;
  u.DATEFORMAT = to_upper(u.DATEFORMAT);
  // A stored format other than 'U' or 'E' is replaced by the node's own, so later date output has
  // a usable letter.
  if (u.DATEFORMAT != 'U' && u.DATEFORMAT != 'E') u.DATEFORMAT = to_upper(cfg().DATEFORMAT);
  logon().name_first = capitalised(std::string(user_text(u.FIRSTNAME)));
  logon().name_middle = capitalised(std::string(user_text(u.MIDDLENAME)));
  logon().name_last = capitalised(std::string(user_text(u.LASTNAME)));
}

void account_this_period(int mode) {
  DateTime now = now_local();
  {
    std::lock_guard g(session().node_guard);
    account_period(me(), mode, {now.year, now.month, now.day}, config_text(cfg().CALLER_LASTCALL),
                   cfg().MAX_TIME_CALL, cfg().PRORATE);
  }
  // Follows the accounting, so that the record it stores carries the new figures. The guard is
  // released first because logon_done takes it again itself.
  if (mode == 0) logon_done();
  {
    std::lock_guard g(session().node_guard);
    session().call_minutes_left = me().REMAINING;
    session().call_cap = cfg().MAX_TIME_CALL;
  }
  if (mode == 0) put_string("\r\n\r\n");
}

void rate_cps(user_rec& u, std::uint16_t connect_baud, std::uint8_t ec) {
  // The field is a signed 16-bit number: a rate of 38400 is stored as -27136, and this cast gives
  // 38400 back.
  const auto last = static_cast<std::uint16_t>(u.LAST_BAUD);
  const auto cps = static_cast<std::int32_t>(u.CPS);
  if (connect_baud > last && last != 0) {
    // The ratio is a whole number: from 2400 to 9600 it is 4, so a CPS of 230 becomes 920. From
    // 9600 to 14400 it is 1 and CPS stays the same. A previous rate of 0 leaves CPS alone and
    // avoids the division.
    u.CPS = static_cast<std::int16_t>((connect_baud / last) * cps);
  } else if (connect_baud < last && connect_baud != 0) {
    u.CPS = static_cast<std::int16_t>(cps / (last / connect_baud));
  }
  u.LAST_BAUD = static_cast<std::int16_t>(connect_baud);
  u.LAST_EC = ec;
}

namespace {

void publish_caller() {
  user_rec& u = me();
  node_config& c = cfg();
  DateTime now = now_local();
  // Held for the whole update, so that a thread taking the same guard does not see one caller's
  // name with another's details.
  std::lock_guard g(session().node_guard);
  set_config_text(c.CALLER_LOGON, str_printf("%02d:%02d", now.hour % 100, now.minute % 100));
  set_config_text(c.CALLER_NAME, record_name(u));
  set_config_text(c.CALLER_PLACE, std::string(user_text(u.CITY)) + " " + std::string(user_text(u.STATE)) +
                                      " " + std::string(user_text(u.COUNTRY)));
  set_config_text(c.CALLER_PHONE1, user_text(u.PHONE1));
  set_config_text(c.CALLER_PHONE2, user_text(u.PHONE2));
  set_config_text(c.CALLER_FIRSTCALL, user_text(u.FIRSTCALL));
  // A remote-mail account's comment holds another system's password: it
  // never goes into the node's image (nor, so, into TARNINIT).
  set_config_text(c.CALLER_COMMENT, to_upper(u.TYPE) == 'M' ? std::string_view() : user_text(u.SYSOP_COMMENT));
  c.CALLER_AGE = static_cast<std::uint8_t>(age_of(user_text(u.DOB)));
  c.CALLER_LEVEL = static_cast<std::int16_t>(u.LEVEL);
  c.CALLER_PERIODTYPE = u.PERIODTYPE;
  // Clears what the previous caller's session left behind. Each flag goes down before its text is
  // emptied, so a raised flag does not announce an empty line.
  for (int i = 0; i < 3; ++i) {
    set_shared_byte(c.STATUS_NEW[i], 0);
    set_config_text(c.STATUS_LINE[i], "");
    set_shared_byte(c.OPCMD_NEW[i], 0);
    set_config_text(c.OPCMD_TEXT[i], "");
  }
  set_shared_byte(c.SESSION_ACTIVITY, ACTIVITY_MENUS);
}

// TARNINIT.k of the current directory, for the node whose configuration
// the image holds, when the file exists.
void rewrite_tarninit() {
  node_config& c = cfg();
  // Node 3 must have index 2, which leads to TARNINIT.3; any other pairing leaves the files
  // untouched.
  if (c.NODE != c.NODE_INDEX + 1) return;
  std::string name = tarninit_name(c.NODE_INDEX + 1);
  if (!os_exists(name)) return;
  node_config copy;
  {
    std::lock_guard g(session().node_guard);
    // The copy is made under the guard and written after its release, so other threads do not wait
    // for the disk.
    copy = c;
  }
  if (rc_t rc = save_node_config(name, copy); rc != 0)
    local_printf("\r\n<< Sysop Note: Error %u writing \"%s\" >>\r\n", rc, name.c_str());
}

}  // namespace

void logon_done() {
  user_rec& u = me();
  // The order matters: the rates are updated before the record is written, and publish_caller runs
  // before rewrite_tarninit, which saves the node's image with the new caller in it.
  rate_cps(u, cfg().CONNECT_BAUD, cfg().EC_CONNECT);
  publish_caller();
  publish_caller_for_writeback(static_cast<std::int32_t>(logon().user_id));
  if (rc_t rc = logon().userdb.write(logon().user_id, u); rc != 0) user_write_error(rc);
  rewrite_tarninit();
  // Works on a copy, so the record keeps the areas text as it was stored.
  std::string conf(user_text(u.MSG_R_AREAS));
  upper_string(conf);
  set_user_areas(u.CONFERENCES, conf);
}

void save_user() {
  if (!session().logged_on.load()) return;
  if (rc_t rc = save_user_record(logon().userdb, logon().user_id, me(), session().logon_date,
                                 session().logon_time);
      rc != 0)
    user_write_error(rc);
  write_usage();
}

int mailonly_node() {
  return file_exists(dir_file(data_dir(), str_printf("MAILONLY.%u", unsigned(cfg().NODE)))) ? 1 : 0;
}

void refuse_non_mail() {
  if (to_upper(me().TYPE) == 'M') return;
  if (!show(program_file(str_printf("NOTMAIL.%u", unsigned(cfg().NODE))))) {
    put_line("\r\n Sorry, this node is only accepting REMOTE MAIL calls at this time!");
    put_line(" Please call back later\r\n");
  }
  log_activity(str_printf("Attempted logon by Non-Mail ID: /%lu", static_cast<unsigned long>(logon().user_id)));
  end_session();
}

void fresh_online_record(user_rec& u) {
  node_config& c = cfg();
  // Runs before new_user_rec, which replaces the contents of the record passed in.
  keep_previous_caller();
  {
    std::lock_guard g(session().node_guard);
    set_shared_byte(c.USER_WRITEBACK, 0);
    c.CALLER_LEVEL = 0;
    c.RMAIL_STATE = RMAIL_IDLE;
  }
  new_user_rec(u, c, {}, false, now_local());
}
