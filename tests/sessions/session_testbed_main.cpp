// Test helper: vsession wired as the program is, whose main menu ends the
// session at once (or after a line, with $TESTBED_HOLD), without the
// logoff's questions.  With $TESTBED_USER_ID a stand-in logon replaces the
// real one: it reads the caller's name, takes that user ID, and marks the
// record for the write-back as the real logon does.  $TESTBED_MENU picks
// what the main menu does once before it ends the session: "child" runs
// the program of the file $TESTBED_CHILD_SPEC (three lines:
// STRING 0, STRING 1, the flag word TALLY 0) as a display file would, then
// shows TALLY 1 and waits for ENTER; "children" takes the main menu's
// child-program choice; "shell" the sysop's shell; "settings" runs the personal settings and waits
// for ENTER; "file_change" makes the file $TESTBED_FILE ("#n" or a name)
// current and runs the sysop's change menu on it; "archive_viewer" runs
// the archive viewer with an hour left and room for downloads.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/node_config.h"
#include "common/user_db.h"
#include "platform/file.h"
#include "session/menus/child.h"
#include "session/display/display.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/menus/settings.h"
#include "session/line/input.h"
#include "session/logon/logon.h"
#include "session/logon/logon_steps.h"
#include "session/core/startup.h"
#include "session/files/archive_viewer.h"
#include "session/files/file_change.h"
#include "session/files/files.h"
#include "session/wiring.h"

namespace {

bool stand_in_login(int) {
  const char* id_text = std::getenv("TESTBED_USER_ID");
  char name[61];
  get_line(name, 60);
  if (!id_text) return false;
  std::int32_t id = std::atoi(id_text);
  set_user_text(session().online_user->FIRSTNAME, std::string_view(name));
  session().online_user->TYPE = 'u';
  session().online_user->LEVEL = 20;
  session().node_cfg->CALLER_LEVEL = 20;
  std::snprintf(session().logon_date, sizeof session().logon_date, "12/21/2026");
  std::snprintf(session().logon_time, sizeof session().logon_time, "07:40");
  std::string marker(config_text(session().node_cfg->SESSION_DIR));
  marker.append("\\").append(std::to_string(id)).append(".usr");
  platform::File f;
  (void)platform::os_open(marker, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                          platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE, f);
  session().logged_on = true;
  (void)logon().userdb.open(user_dat_path(data_dir()), "USER");
  publish_caller_for_writeback(id);
  return true;
}

// With $TESTBED_HOLD the caller stays at the main menu until he sends a
// line (so that the operator's commands can reach the call).
int leave() {
  if (std::getenv("TESTBED_HOLD")) {
    char line[81];
    get_line(line, 80);
  }
  return 0;
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int menu_once() {
  static bool done = false;
  if (done) return 0;
  done = true;
  const std::string what = env_text("TESTBED_MENU");
  if (what == "children") return 5;
  if (what == "settings") {
    user_settings();
    (void)press_enter();
  }
  if (what == "shell") {
    display().TALLY[1] = -1;
    run_shell();
    put_line("TALLY1=" + std::to_string(display().TALLY[1]));
    (void)press_enter();
  }
  if (what == "file_change") {
    std::string spec = env_text("TESTBED_FILE");
    if (find_file(spec) != 0) file_change(CHANGE_SYSOP);
    put_line("CHANGE DONE");
    (void)press_enter();
  }
  if (what == "archive_viewer") {
    session().online_user->REMAINING = 60;
    session().online_user->PERIOD_DL = 100;
    session().online_user->PERIOD_K_DL = 100000;
    archive_viewer();
    put_line("VIEW DONE");
    (void)press_enter();
  }
  if (what == "child") {
    display_state& d = display();
    std::ifstream spec(env_text("TESTBED_CHILD_SPEC"));
    std::string program, args, flags;
    std::getline(spec, program);
    std::getline(spec, args);
    std::getline(spec, flags);
    std::snprintf(d.STRING[0], STRING_SIZE, "%s", program.c_str());
    std::snprintf(d.STRING[1], STRING_SIZE, "%s", args.c_str());
    d.TALLY[0] = std::atoi(flags.c_str());
    d.TALLY[1] = -1;
    d.from_display = true;
    run_child();
    d.from_display = false;
    put_line("TALLY1=" + std::to_string(d.TALLY[1]));
    (void)press_enter();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wire_session();
  if (std::getenv("TESTBED_USER_ID")) startup_seams().login = stand_in_login;
  startup_seams().main_menu = std::getenv("TESTBED_MENU") ? menu_once : leave;
  startup_seams().logoff = nullptr;
  return vsession_main(argc, argv);
}
