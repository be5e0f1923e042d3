/*
 * Runs a session from the command line to its exit code. vsession_main attaches the node and user
 * segments, settles line type and node number, takes the line, prepares the user record and logs,
 * logs the caller in, then loops on the main menu's answers until one ends it. The steps share the
 * session() globals and depend on their order: nearly all read node_cfg, which attach_segments
 * sets. Start-up failures exit with code 1, refused callers leave through end_session, and the end
 * of the loop through normal_end.
 */
#include "session/core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_layer_hooks.h"
#include "common/node_config.h"
#include "common/remap.h"
#include "common/scramble.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/segment.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/core/startup_steps.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/logon/usage.h"
#include "session/menus/child.h"
#include "common/text.h"

using namespace platform;

startup_seams_t& startup_seams() {
  static startup_seams_t seams;
  return seams;
}

namespace {

// The two segments the session attached: they stay for the life of the
// process.
struct attached_state {
  Segment node_seg;
  Segment user_seg;
};

attached_state& attached() {
  static attached_state state;
  return state;
}

// Writes to the local console, since no caller's line is attached at the points that call it.
[[noreturn]] void fail(const std::string& note) {
  local_write(note);
  std::exit(1);
}

bool is_console_call() { return shared_byte(session().node_cfg->SESSION_STATE) == SESSION_LOCAL; }

// Steps 4 to 9: the two segments, the kind of line, the node.
void attach_segments(const char* node_seg_name) {
  Segment& node_seg = attached().node_seg;
  Segment& user_seg = attached().user_seg;
  // A segment that attaches but gives no node_config counts as a failure too.
  if (Segment::attach(node_seg_name, node_seg) != NO_ERROR || !node_seg.as<node_config>())
    fail("Error - 'DosGetShrSeg()' failed\r\n");
  // Set first: is_console_call below reads the configuration through session().
  session().node_cfg = node_seg.as<node_config>();
  session().line_type = is_pipe_device(*session().node_cfg) ? LINE_PIPE : LINE_SERIAL;
  // A console call takes NODE_COUNT whatever NODE says. The number picks the user segment (node 3
  // attaches \sharemem\tarnuser.3), and set_session_priority later knows the console by it.
  session().node_number =
      static_cast<std::uint16_t>(is_console_call() ? NODE_COUNT : session().node_cfg->NODE);
  std::string name = str_printf("\\sharemem\\tarnuser.%d", session().node_number.load());
  rc_t rc = Segment::attach(name, user_seg);
  // Turned into an error code so that the one message below reports both kinds of failure.
  if (rc == NO_ERROR && !user_seg.as<user_rec>()) rc = ERROR_INVALID_PARAMETER;
  if (rc != NO_ERROR) fail(str_printf("Error %u Getting Shared Segment \"%s\"", rc, name.c_str()));
  session().online_user = user_seg.as<user_rec>();
  set_shared_byte(session().node_cfg->LOCAL_DISPLAY, 1);
  // The console overrides the pipe or serial type chosen above; take_caller_line relies on this to
  // open the terminal instead of using LINE_HANDLE.
  if (is_console_call()) {
    session().line_type = LINE_CONSOLE;
    session().local_echo = false;
  } else if (session().line_type == LINE_PIPE) {
    session().local_echo = true;
  }
  wire_file_layer_hooks();
}

void set_session_priority() {
  bool console = session().node_number == NODE_COUNT;
  // Corrects the configuration's own fields in place, so set_priority then reads valid values.
  fix_priority(session().node_cfg->PRTY_CLASS, session().node_cfg->PRTY_LEVEL, console);
  (void)platform::set_priority(PRIORITY_SCOPE_PROCESS, session().node_cfg->PRTY_CLASS,
                               session().node_cfg->PRTY_LEVEL);
}

void check_version() {
  if (version_ok(*session().node_cfg)) return;
  std::string theirs(config_text(session().node_cfg->TARN_VERSION));
  local_write(str_printf("Version Error: TARN.EXE is for v%s - VSESSION.EXE is for v%s\r\n",
                     theirs.c_str(), VSESSION_VERSION));
  // The caller's line is not taken yet: the Enter comes from the local
  // keyboard.
  session().line_type = LINE_CONSOLE;
  (void)press_enter();
  std::exit(1);
}

// Step 13: the caller's line, or the local console for a local logon.
void take_caller_line() {
  if (session().line_type == LINE_CONSOLE) {
    File con;
    if (os_open("/dev/tty", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE,
                con) != NO_ERROR)
      fail("Error opening \"con\" for local logon");
    // Taken out of con, so that the handle stays open after this block as the caller's line.
    int h = con.release();
    session().node_cfg->LINE_HANDLE = static_cast<std::uint16_t>(h);
    (void)attach_caller_line(h);
    file_state().caller_handle = h;
    return;
  }
  (void)attach_caller_line(session().node_cfg->LINE_HANDLE);
  file_state().caller_handle = session().node_cfg->LINE_HANDLE;
}

// Step 14: calls below the lowest rate are turned away.
void refuse_low_speed() {
  // An equal rate passes: with LOWEST_BAUD 2400 a 2400 call goes on and a 1200 call is refused.
  if (session().node_cfg->LOWEST_BAUD <= session().node_cfg->CONNECT_BAUD) return;
  auto& s = startup_seams();
  // The built-in sentence serves both when no show_file is set and when LOWBAUD was not shown.
  if (!(s.show_file && s.show_file("LOWBAUD"))) {
    std::string bbs(config_text(session().node_cfg->BBS_NAME));
    put_line(str_printf(" \"%s\" doesn't allow calls below %d baud", bbs.c_str(),
                        session().node_cfg->LOWEST_BAUD));
  }
  end_session();
}

void before_logon() {
  auto& s = startup_seams();
  if (session().line_type == LINE_SERIAL) serial_flush_input();
  if (s.new_user_rec) {
    s.new_user_rec(*session().online_user);
  } else {
    // Without a seam the record starts as zeros, so nothing of an earlier caller remains; TYPE
    // must then be filled by the logon, or logon_and_welcome ends the session.
    std::memset(session().online_user, 0, sizeof *session().online_user);
  }
  // Hours become minutes: 2 gives 120. call_cap keeps this figure, and charge_first_minute later
  // sets the minutes left to the smaller of it and the user's REMAINING.
  std::int32_t cap = std::int32_t{session().node_cfg->MAX_TIME_CALL} * 60;
  session().call_minutes_left = cap;
  session().call_cap = cap;
  session().call_minutes_used = 0;
  if (s.show_file) (void)s.show_file("PRELOG");
  // Started before the logon so that a silent caller is timed out there too, by the fixed limit of
  // 180 seconds that t_thread uses until logged_on is set.
  start_t_thread();
  open_activity();
  // Copied after open_activity, so that the file layer gets the handle of the opened log.
  file_state().log_handle = session().log_handle.load();
  if (s.open_rje_dat) s.open_rje_dat();
  if (session().node_cfg->ENCRYPT_MAIL == 1)
    session().text_key = digit_sum_key(session().node_cfg->PARENT_SERNUM);
  if (flag_is_one(session().node_cfg->TRACK_UTILIZATION)) {
    std::string error;
    // A failure here is not fatal: its text goes to the local console and the session continues.
    open_usage(std::string(config_text(session().node_cfg->SESSION_DIR)), session().node_number,
               session().node_cfg->PARENT_SERNUM, error);
    if (!error.empty()) local_write(error);
  }
}

// Steps 23 to 28.
void logon_and_welcome() {
  auto& s = startup_seams();
  set_shared_byte(session().node_cfg->SESSION_ACTIVITY, ACTIVITY_MENUS);
  // With no login seam, plain_logon reads one line and answers false, so the session ends here.
  bool in = s.login ? s.login(0) : plain_logon();
  if (!in) end_session();
  remap_config_dirs(*session().node_cfg);  // every later path is built remapped
  session().cur_msgbase = 255;
  session().cur_filebase = 255;
  if (s.select_bases) s.select_bases();
  // A negative CALLER_ID means none was published; the ID in the online record is used instead.
  std::int32_t id = session().node_cfg->CALLER_ID >= 0 ? session().node_cfg->CALLER_ID
                                                       : session().online_user->ID;
  complete_usage(id, session().node_cfg->CONNECT_BAUD, session().node_cfg->EC_CONNECT != 0,
                 static_cast<std::int16_t>(session().online_user->LEVEL));
  // Must follow the logon: the thread charges its first minute at once, against the REMAINING of
  // the record that is then online.
  start_timer_thread();
  if (s.start_monitor_cmd) s.start_monitor_cmd();
  char& type = session().online_user->TYPE;
  // type is a reference, so the capital is stored in the user record as well: 'u' becomes 'U' and
  // passes the test below.
  if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 32);
  if (type != 'U') end_session();
  (void)press_enter();
  birthday_greeting();
  if (s.logon_screens) s.logon_screens();
}

}  // namespace

// After this the pointers that attach_segments took from the segments must not be used.
void reset_startup() {
  startup_seams() = {};
  attached() = attached_state{};
}

int vsession_main(int argc, char** argv) {
  // With no argument there is no segment to attach, and the program leaves with 0 before touching
  // anything.
  if (argc < 2) return 0;
  if (std::strcmp(argv[1], "/V") == 0 || std::strcmp(argv[1], "/v") == 0) {
    std::printf("\r\nVersion: %s\r\n", VSESSION_VERSION);
    return 0;
  }
  if (platform::rc_t rc = platform::ignore_interrupts()) {
    local_write(str_printf("DosSetSigHandler error=%u\r\n", rc));
    return 1;
  }
  // Every program the call starts stays this process's descendant, even
  // one that leaves its group and session, so that it ends with the call.
  child().reaping = platform::become_subreaper() == platform::NO_ERROR;
  platform::console_open();  // the session's own screen and keyboard
  session().cur_colour = colour_pair{7, 0};
  session().usedb_handle = NO_HANDLE;
  // From here on node_cfg and online_user are valid; the steps and threads below read them without
  // a check.
  attach_segments(argv[1]);
  set_session_priority();
  check_version();
  start_dcd_thread();
  take_caller_line();
  refuse_low_speed();
  before_logon();
  logon_and_welcome();
  // With no main_menu set the answer is 0, for which dispatch_menu returns false, so the loop ends
  // on its first pass.
  while (dispatch_menu(startup_seams().main_menu ? startup_seams().main_menu() : 0)) {
  }
  normal_end();
  return 0;
}
