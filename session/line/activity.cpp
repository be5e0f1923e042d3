/*
 * Writes the node's activity log, echoes it to an optional printer and publishes the caller's
 * status lines in the node's shared config. open_activity opens the handles; log_activity then
 * stamps a line, writes it to both and shows it as the third status line, refreshing the other
 * two. The log mutex is taken before node_guard where both are held, and that order must stay. A
 * failed log write closes the log, after which log_activity returns early, without updating the
 * status lines either. reset_activity closes both handles and makes a new header due.
 */
#include "session/line/activity.h"

#include <cstdio>
#include <mutex>

#include "common/dates.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/line/line_io.h"
#include "session/line/output.h"

namespace {

constexpr std::size_t STATUS_TEXT = STATUS_LINE_SIZE - 1;  // 76
// First byte of a request in the third status line, followed by '#'. log_activity strips it from
// ordinary text, so a logged line cannot pass for a request.
constexpr unsigned char REQUEST_MARK = 0xFF;

// The log's own state (its handles are the session's, session_state).
struct activity_state {
  std::mutex log_mutex;  // one writer of the log at a time
  // The header goes out with the first line from log_activity, not at opening, so a session that
  // logs nothing leaves none.
  bool header_due = true;  // under log_mutex
};

activity_state& activity() {
  static activity_state state;
  return state;
}

// The handle is taken out of the session before it is closed, so a second call finds NO_HANDLE
// instead of closing the same handle twice.
void close_log() {
  int h = session().log_handle.exchange(platform::NO_HANDLE);
  handle_close(h);
}

// One write to the log; a failed or short one closes it for the session.
bool write_log(std::string_view text) {
  int h = session().log_handle.load();
  if (h == platform::NO_HANDLE) return false;
  std::size_t n = 0;
  platform::rc_t rc = handle_write(h, text.data(), text.size(), n);
  if (rc == platform::NO_ERROR && n == text.size()) return true;
  // Goes to the local screen and not through log_activity: the callers hold log_mutex, which is
  // not recursive.
  local_printf("\r\n<< Error writing to ACTIVITY.%d - closing file >>\r\n",
               session().node_number.load());
  close_log();
  return false;
}

// The printer comes first and gets the text even if the log write fails; the result speaks for the
// log alone.
bool echo_and_write(std::string_view text) {
  print_echo(text);
  return write_log(text);
}

// Stops at the first failed write. A console session gets three extra lines that name the node
// whose configuration it uses.
bool write_header() {
  if (!echo_and_write("------------------------------------------------------------\r\n"))
    return false;
  if (session().line_type.load() == LINE_CONSOLE) {
    char mid[80];
    std::snprintf(mid, sizeof mid, "*-*-*- LOCAL LOGON USING NODE%d CONFIGURATION -*-*-*\r\n",
                  session().node_cfg->NODE);
    const char* stars = "*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*\r\n";
    if (!echo_and_write(stars) || !echo_and_write(mid) || !echo_and_write(stars)) return false;
  }
  return echo_and_write(long_date_now() + "\r\n");
}

// With LOG_MSGS set to N, a line that mentions the message directory is not logged. The directory
// is the hook's when a message base other than 0 is current, else the configured one.
bool keep_out_of_log(std::string_view line) {
  if (to_upper(session().node_cfg->LOG_MSGS) != 'N') return false;
  std::string dir = session_hooks().msg_text_dir_hook && session().cur_msgbase.load() != 0
                        ? session_hooks().msg_text_dir_hook()
                        : std::string(config_text(session().node_cfg->MSG_DIR));
  // The empty test is needed: an empty string is found in every line, which would keep everything
  // out of the log.
  return !dir.empty() && line.find(dir) != line.npos;
}

// The text is stored before the flag that announces it. Callers hold node_guard, so two threads do
// not mix their lines.
void set_status(int i, std::string_view text) {
  set_config_text(session().node_cfg->STATUS_LINE[i], text.substr(0, STATUS_TEXT));
  set_shared_byte(session().node_cfg->STATUS_NEW[i], 1);
}

}  // namespace

std::string long_date_now() {
  platform::DateTime t = platform::now_local();
  char buf[80];
  // The time has a dot before the seconds, as in 09:05.07.
  std::snprintf(buf, sizeof buf, "%s %d %s %d - %02d:%02d.%02d", weekday_name(t.weekday), t.day,
                month_name(t.month), t.year, t.hour, t.minute, t.second);
  return buf;
}

std::string activity_path() {
  char name[24];
  std::snprintf(name, sizeof name, "activity.%d", session().node_number.load());
  return dir_file(config_text(session().node_cfg->SYSOUT_DIR), name);
}

std::string status_line_1() {
  const user_rec& u = *session().online_user;
  // The caller's whole ID as published; the record's byte holds only its
  // low bits.
  const std::int32_t caller = session().node_cfg->CALLER_ID;
  char buf[256];
  // A negative CALLER_ID means none is published, and the ID from the user record stands in.
  std::snprintf(buf, sizeof buf, "/%lu - %s %s %s - %s %s %s",
                static_cast<unsigned long>(caller >= 0 ? caller : static_cast<long>(u.ID)),
                std::string(user_text(u.FIRSTNAME)).c_str(),
                std::string(user_text(u.MIDDLENAME)).c_str(),
                std::string(user_text(u.LASTNAME)).c_str(), std::string(user_text(u.CITY)).c_str(),
                std::string(user_text(u.STATE)).c_str(), std::string(user_text(u.COUNTRY)).c_str());
  std::string line = buf;
  squeeze_once(line);
  if (line.size() > STATUS_TEXT) line.resize(STATUS_TEXT);
  std::string_view company = user_text(u.STREET1);
  if (!is_blank(company)) {
    line += " [" + std::string(company) + "]";
    // Cut again after the company is added: 70 characters and a 5-letter company make 70 + 8 = 78,
    // so the last two, the bracket among them, are lost.
    if (line.size() > STATUS_TEXT) line.resize(STATUS_TEXT);
  }
  return line;
}

// The age and minutes are worked out on each call, so the line is current only as of the last
// log_activity.
std::string status_line_2() {
  const user_rec& u = *session().online_user;
  char buf[256];
  std::snprintf(buf, sizeof buf, "LVL:%d, AGE:%d, BAUD:%d, FIRST:%s, TYPE:%c, MIN=%lu/%lu", u.LEVEL,
                age_of(user_text(u.DOB)), session().node_cfg->CONNECT_BAUD,
                date_to_user(user_text(u.FIRSTCALL), u.DATEFORMAT).c_str(), u.PERIODTYPE,
                static_cast<unsigned long>(session().call_minutes_used.load()),
                static_cast<unsigned long>(session().call_minutes_left.load()));
  std::string line = buf;
  if (line.size() > STATUS_TEXT) line.resize(STATUS_TEXT);
  return line;
}

void open_activity() {
  {
    // Held just for the flag and released before the file is opened.
    std::lock_guard lock(activity().log_mutex);
    activity().header_due = true;
  }
  std::string path = activity_path();
  int h = platform::NO_HANDLE;
  // Decides both whether the file is created and which message a failure gives. An existing log is
  // kept and continued at its end.
  bool exists = platform::os_exists(path);
  platform::rc_t rc = handle_open(path, !exists, false, h);
  if (rc != platform::NO_ERROR) {
    local_printf(exists ? "<< Sysop Note: Open of \"%s\" for append returned %u >>"
                        : "<< Sysop Note: Open of \"%s\" for create returned %u >>",
                 path.c_str(), rc);
  } else {
    (void)platform::os_seek(h, 0, platform::FILE_END);
    session().log_handle = h;
  }
  std::string printer(config_text(session().node_cfg->PRINTER));
  std::string head = printer.substr(0, 3);
  upper_string(head);
  // A printer name that begins with NUL, in any case, means no printer; the log is already open by
  // then.
  if (head == "NUL") return;
  int p = platform::NO_HANDLE;
  if (handle_open(printer, false, true, p) != platform::NO_ERROR) return;
  session().printer_handle = p;
  char note[32];
  std::snprintf(note, sizeof note, "* * * NODE%02d * * *", session().node_cfg->NODE);
  print_echo(note);
}

// Does nothing without a printer or while PRINT_ON is off. A failed or short write closes the
// printer and turns PRINT_ON off, and the log goes on without it.
void print_echo(std::string_view text) {
  int p = session().printer_handle.load();
  if (p == platform::NO_HANDLE || !shared_byte(session().node_cfg->PRINT_ON)) return;
  std::size_t n = 0;
  if (handle_write(p, text.data(), text.size(), n) == platform::NO_ERROR && n == text.size())
    return;
  local_printf("<< Error writing to printer >>");
  // Only the thread that takes the handle out closes it, should two writes fail at once.
  if (session().printer_handle.exchange(platform::NO_HANDLE) != platform::NO_HANDLE)
    handle_close(p);
  set_shared_byte(session().node_cfg->PRINT_ON, 0);
}

void log_activity(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text[0]) == REQUEST_MARK) text.remove_prefix(1);
  std::string line;
  if (!text.empty()) {
    if (session().node_cfg->LOG_TIME == 1) {
      platform::DateTime t = platform::now_local();
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
      line = stamp;
    }
    line += text;
  }
  std::lock_guard lock(activity().log_mutex);
  if (session().log_handle.load() == platform::NO_HANDLE || session().log_paused.load()) return;
  if (activity().header_due) {
    // Cleared before the attempt, so a header that fails is not tried again on the next line.
    activity().header_due = false;
    if (!write_header()) {
      close_log();
      return;
    }
  }
  // A line kept out of the log still goes on to the status line below.
  if (!keep_out_of_log(line)) {
    if (!echo_and_write(line) || !echo_and_write("\r\n")) return;
  }
  std::string_view head = std::string_view(line).substr(0, STATUS_TEXT);
  std::lock_guard nodes(session().node_guard);
  // A request still waiting for the supervisor keeps its line.
  const char* third = session().node_cfg->STATUS_LINE[2];
  // Both bytes are checked; while they stand there, the new line is logged but not shown.
  bool request_waits = static_cast<unsigned char>(third[0]) == REQUEST_MARK && third[1] == '#';
  if (!is_blank(head) && !request_waits) set_status(2, head);
  // Once the session is marked to end now, the caller's two lines are left as they are.
  if (shared_byte(session().node_cfg->SESSION_STATE) != SESSION_END_NOW) {
    set_status(0, status_line_1());
    set_status(1, status_line_2());
  }
}

// Writes the text as it is: no time, header, printer echo or line end, so the caller supplies his
// own "\r\n".
void log_plain(std::string_view text) {
  std::lock_guard lock(activity().log_mutex);
  (void)write_log(text);
}

void post_remote_request(std::string_view request) {
  char head[16];
  // Node 3 gives the mark byte, then "#3", then the request. The hex escape ends at '#', which is
  // no hex digit.
  std::snprintf(head, sizeof head, "\xFF#%d", session().node_number.load());
  std::string text = std::string(head) + std::string(request);
  std::lock_guard nodes(session().node_guard);
  set_status(2, text);
}

// The header is due again, so the next log opened begins with one.
void reset_activity() {
  std::lock_guard lock(activity().log_mutex);
  close_log();
  handle_close(session().printer_handle.exchange(platform::NO_HANDLE));
  activity().header_due = true;
}
