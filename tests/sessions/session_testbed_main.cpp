// Test helper: vsession wired as the program is, whose main menu ends the
// session at once.  With $TESTBED_USER_ID a stand-in logon replaces the
// real one: it reads the caller's name, takes that user ID, and marks the
// record for the write-back as the real logon does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/node_config.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/core/input.h"
#include "session/core/startup.h"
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
  std::snprintf(session().logon_date, sizeof session().logon_date, "12/21/2026");
  std::snprintf(session().logon_time, sizeof session().logon_time, "07:40");
  std::string marker(config_text(session().node_cfg->SESSION_DIR));
  marker.append("\\").append(std::to_string(id)).append(".usr");
  platform::File f;
  (void)platform::os_open(marker, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                          platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE, f);
  session().logged_on = true;
  publish_caller_for_writeback(id);
  return true;
}

int leave() { return 0; }

}  // namespace

int main(int argc, char** argv) {
  wire_session();
  if (std::getenv("TESTBED_USER_ID")) startup_seams().login = stand_in_login;
  startup_seams().main_menu = leave;
  return vsession_main(argc, argv);
}
