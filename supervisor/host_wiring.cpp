// The session control reaches the node table and the screen through
// session_host(); filled once at start-up.
#include <string>

#include "platform/console.h"
#include "supervisor/modem_line.h"
#include "supervisor/modem_ops.h"
#include "supervisor/node_table.h"
#include "supervisor/screen.h"
#include "supervisor/screen_hooks.h"
#include "supervisor/session_control.h"
#include "supervisor/startup.h"

// Fills the hooks with captureless functions that look up node(i) or tarn_globals() at each call,
// so later changes to the table show through without wiring again.
void wire_session_host() {
  session_host_t& h = session_host();
  h.image = [](int i) { return node(i).image; };
  h.kind = [](int i) { return node(i).kind; };
  h.in_call = [](int i) { return node(i).in_call; };
  h.set_in_call = [](int i, bool on) { node(i).in_call = on; };
  h.set_deactivate_pending = [](int i) { node(i).deactivate_pending = true; };
  // The "%s" keeps a percent sign in the text from being read as a format, and the copy adds the
  // end NUL that a string_view may lack.
  h.show_message = [](std::string_view text) { show_message("%s", std::string(text).c_str()); };
  // Rows count from the node's own panel: row 1 lands on panel_row + 1.
  h.panel_write = [](int i, int row, std::string_view text) {
    panel_write(node(i).panel_row + row, text);
  };
  h.redraw_clock = [] { update_clock(true); };
  h.beep = [](unsigned hz, unsigned ms) { platform::dos_beep(static_cast<int>(hz), static_cast<int>(ms)); };
  h.auto_on = [] { return tarn_globals().auto_on; };
  h.sysbell_on = [] { return tarn_globals().sysbell_on; };
  h.local_logon_failed = [] { tarn_globals().local_logon_pending = false; };
  h.fatal_exit = [](int code) { fatal_exit(code); };
  wire_line_ops();
}
