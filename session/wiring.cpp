#include "session/wiring.h"

#include "session/core/display.h"
#include "session/core/hooks.h"
#include "session/core/logon.h"
#include "session/core/logon_steps.h"
#include "session/core/startup.h"

void wire_session() {
  startup_seams_t& s = startup_seams();
  s.login = login;
  s.new_user_rec = fresh_online_record;
  wire_display();
  session_hooks().period_accounting_hook = [] { (void)login(1); };
}
