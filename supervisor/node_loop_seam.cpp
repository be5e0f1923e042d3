// Where the node loop runs.  Until it is built, tarn keeps its screen
// alive here: the idle panels, the keyboard and the clock, once a second,
// until no node is active or a stop (SIGTERM) is requested.
#include <string>

#include "common/text.h"
#include "platform/console.h"
#include "platform/console_signals.h"
#include "supervisor/node_loop.h"
#include "supervisor/node_table.h"
#include "supervisor/screen.h"
#include "supervisor/startup.h"

namespace {

bool any_node_active() {
  for (int i = 0; i < NODE_COUNT; ++i)
    if (node_active(i)) return true;
  return false;
}

// Panel row 0 of an idle node, as the node loop shows it.
std::string waiting_text(int index) {
  const node_config& c = *node(index).image;
  int kind = node(index).kind;
  if (to_lower(c.ANSWERTYPE) == 'c') return "ACTIVE - Dedicated CALLBACK Node";
  bool announce = c.ANNOUNCE_ONLY == 'y' || c.ANNOUNCE_ONLY == 'Y';
  if (kind == NODE_KIND_CONSOLE)
    return announce ? "ACTIVE CONSOLE - WAITING FOR CALLS (announce only)"
                    : "ACTIVE CONSOLE - WAITING FOR CALLS  ";
  if (kind == NODE_KIND_PIPE)
    return announce ? "ACTIVE PIPE - WAITING FOR CALLS (announce only)"
                    : "ACTIVE PIPE - WAITING FOR CALLS  ";
  return announce ? "ACTIVE PORT - WAITING FOR CALLS (announce only)"
                  : "ACTIVE PORT - WAITING FOR CALLS               ";
}

void show_node_states() {
  for (int i = 0; i < NODE_COUNT; ++i) {
    int row = node(i).panel_row;
    if (!node_active(i)) {
      panel_write(row, "INACTIVE");
      panel_write(row + 1, " ");
      panel_write(row + 2, " ");
    } else if (!node(i).in_call) {
      panel_write(row, waiting_text(i));
    }
  }
}

}  // namespace

void run_node_loop() {
  return node_loop();
  tarn_globals_t& g = tarn_globals();
  g.running = true;
  while (!platform::stop_requested() && any_node_active()) {
    show_node_states();
    update_clock();
    (void)platform::kbd_wait(1000);
    platform::KeyInfo key;
    while (platform::kbd_char_in(key, false)) {
      // Operator commands ("*" or a node number first) come with the
      // command line; every other key is dropped, as in the loop.
    }
  }
  g.running = false;
}
