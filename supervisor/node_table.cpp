#include "supervisor/node_table.h"

#include "supervisor/modem_line.h"
#include "supervisor/node_loop.h"
#include "supervisor/operator.h"
#include "supervisor/screen.h"
#include "supervisor/session_control.h"

node_table_t& node_table() {
  static node_table_t table;
  return table;
}

namespace {

void reset_node_table() {
  node_table_t& t = node_table();
  for (node_state& n : t.nodes) n = node_state{};  // frees the node segments
  tarn_globals_t& g = t.globals;
  g.main_sem = platform::SystemSemaphore{};
  g.running = false;
  g.single_node = 0;
  g.own_pid = 0;
  g.auto_on = false;
  g.sysbell_on = true;
  g.local_logon_pending = false;
  g.local_config_node = 0;
  g.in_remote_request = false;
  g.in_timed_command = false;
}

}  // namespace

void reset_tarn() {
  // The watch thread and the sessions before the lines they use, the
  // lines before the node images their steps point into.
  reset_sessions();
  reset_node_loop();
  reset_lines();
  reset_node_table();
  reset_screen();
  reset_operator();
}
