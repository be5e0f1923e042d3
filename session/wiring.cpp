#include "session/wiring.h"

#include "common/file_layer_hooks.h"
#include "session/core/child.h"
#include "session/core/display.h"
#include "session/core/display_ask.h"
#include "session/core/hooks.h"
#include "session/core/logon.h"
#include "session/core/logon_steps.h"
#include "session/core/settings.h"
#include "session/core/startup.h"

void wire_session() {
  startup_seams_t& s = startup_seams();
  s.login = login;
  s.new_user_rec = fresh_online_record;
  wire_display();
  wire_display_ask();
  session_hooks().period_accounting_hook = [] { (void)login(1); };
  logon_seams().settings_pages = user_settings;
  s.child_menu = [] { run_child(); return 0; };
  file_hooks().child_started = [](pid_t pid) { child_pushed(pid); };
  file_hooks().child_ended = [](pid_t) { child_popped(); };
}
