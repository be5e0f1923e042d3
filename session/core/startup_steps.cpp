#include "session/core/startup_steps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/node_config.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/process.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/core/startup.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/usage.h"
#include "session/menus/child.h"

using namespace platform;

namespace {

// Handles 0 to 39 are closed blindly; the result for a number that is not open is ignored.
constexpr int HANDLES_CLOSED_AT_END = 40;

// A menu that is not set answers 0, which is not -1, so the main loop goes on.
int run_menu(int (*menu)()) { return menu ? menu() : 0; }

void store_call_dates() {
  caller_segment_guard g;
  set_user_text(session().online_user->LASTCALL, std::string_view(session().logon_date));
  set_config_text(session().node_cfg->CALLER_LASTCALL, std::string_view(session().logon_date));
  set_user_text(session().online_user->TIMELAST, std::string_view(session().logon_time));
}

}  // namespace

bool plain_logon() {
  // Room for 60 characters and the terminator; the text itself is not used.
  char line[61];
  get_line(line, 60);
  return false;
}

void birthday_greeting() {
  DateTime now = now_local();
  char today[8];
  // The remainders keep each number to two digits, so the text fits the buffer; 7 March gives
  // "03/07".
  std::snprintf(today, sizeof today, "%02d/%02d", now.month % 100, now.day % 100);
  // Only the first five characters of DOB count, so the year plays no part.
  if (std::string_view(session().online_user->DOB, 5) != std::string_view(today, 5)) return;
  auto& s = startup_seams();
  if (s.show_file && s.show_file("BIRTHDAY")) {
    put_string("\r\n");
    (void)press_enter();
    return;
  }
  set_colour(15, 0);
  put_string("Happy Birthday, ");
  log_activity("Happy Birthday");
  expand_variable('U', 3);  // the first name, capitalised
  set_colour(14, 0);
  put_string("\r\n");
}

bool dispatch_menu(int answer) {
  auto& s = startup_seams();
  switch (answer) {
    case 0:
      return false;
    case 1:
      return run_menu(s.file_menu) != -1;
    case 2: {
      session().msg_menu_active = true;
      int r = run_menu(s.msg_menu);
      // Cleared before the answer is examined, so the flag is also down when the caller
      // disconnects from the menu.
      session().msg_menu_active = false;
      return r != -1;
    }
    case 3:
      return run_menu(s.sysop_menu) != -1;
    case 4:
      return run_menu(s.rje_menu) != -1;
    case 5:
      if (session().line_type == LINE_PIPE &&
          shared_char(session().node_cfg->CLIENT_KIND) == CLIENT_ASK) {
        put_line("\r\n Child Processes not available from DOS Workstations!\r\n");
        (void)press_enter();
      } else {
        (void)run_menu(s.child_menu);
      }
      return true;
    default:
      return true;
  }
}

void normal_end() {
  if (!claim_normal_end()) end_session();  // another thread ends it: wait
  if (session().logged_on.load()) {
    // Comes before the logoff, so that the dates already stand in the record when that seam runs.
    store_call_dates();
    if (startup_seams().logoff) startup_seams().logoff();
    log_activity("Session Ended " + long_date_now());
  }
  // Buffered output has to leave now: the handles are closed below, and _Exit flushes nothing.
  flush_output();
  hang_up_children();
  // The threads stop watching before the handles go, so none of them
  // takes the closed line for a lost caller and ends the session as
  // dropped.
  session().session_ending = true;
  session().logging_off = true;
  finish_usage();
  if (startup_seams().stop_jobs) startup_seams().stop_jobs();
  platform::console_close();
  for (int h = 0; h < HANDLES_CLOSED_AT_END; ++h) (void)os_close(h);
  // Set after the handles are closed, so whoever reads the idle state finds them released. The
  // segment is memory and can still be written.
  set_shared_byte(session().node_cfg->SESSION_STATE, SESSION_IDLE);
  // prockill's signal must end the process, not ask the console to stop.
  platform::default_termination();
  (void)start_prockill();
  // Skips static destructors, which could pull shared state from under threads still running.
  std::_Exit(0);
}

void publish_caller_for_writeback(std::int32_t id) {
  session().node_cfg->CALLER_ID = id;  // packed: by value, ordered by the mark after it
  set_shared_byte(session().node_cfg->USER_WRITEBACK, WRITEBACK_USER, std::memory_order_release);
}

// Each value is judged alone: class 4 with level 32 on an ordinary node keeps 4 and gets level 0.
void fix_priority(std::int16_t& klass, std::int16_t& level, bool console_node) {
  if (klass < 0 || klass > 4) klass = console_node ? 1 : 2;
  if (level < 0 || level > 31) level = console_node ? 31 : 0;
}
