#pragma once
// tarn's own state: the table of per-node state (private to tarn; the
// session part of each node lives in session_control.h) and the few
// globals of the supervisor.  Nodes are addressed by index 0-16 (node
// number - 1); the console node is the last.
//
// Each room of tarn keeps its state in one struct of its own: this one
// (node_table()), the lines' (modem_line.h), the screen's (screen.h), the
// node loop's (node_loop.h) and the sessions' (session_control.h).
// reset_tarn puts them all back.
#include <atomic>
#include <cstdint>

#include "common/node_config.h"
#include "platform/segment.h"
#include "platform/sem.h"
#include "supervisor/session_host.h"
#include "supervisor/timed_steps.h"

// A handle value of a pipe whose creation failed.
inline constexpr int FAILED_PIPE_HANDLE = 999;
inline constexpr int CONSOLE_INDEX = NODE_COUNT - 1;

// The minutes before a scheduled shutdown at which callers are warned.
inline constexpr int SHUTDOWN_WARNINGS = 9;
inline constexpr int SHUTDOWN_WARNING_MINUTES[SHUTDOWN_WARNINGS] = {30, 20, 15, 10, 5, 4, 3, 2, 1};

// A node's scheduled shutdown, with one sent flag per warning minute.
struct shutdown_slot {
  bool enabled = false;
  int hour = 0;
  int minute = 0;
  bool warned[SHUTDOWN_WARNINGS] = {};
};

// A flag the watch thread reads while the node loop sets it; copied by value.
struct shared_flag {
  std::atomic<bool> on{false};
  shared_flag() = default;
  shared_flag(const shared_flag& o) : on(o.on.load()) {}
  shared_flag& operator=(const shared_flag& o) {
    on = o.on.load();
    return *this;
  }
  shared_flag& operator=(bool v) {
    on = v;
    return *this;
  }
  operator bool() const { return on.load(); }
};

struct node_state {
  int kind = NODE_KIND_CONSOLE;        // NODE_KIND_*
  node_config* image = nullptr;        // the node's image in "\sharemem\tarndat.%d"
  platform::Segment image_seg;         // that segment (image_selector)
  int line_handle = 0;                 // open port or pipe; 0 none; 999 failed pipe
  shared_flag in_call;                 // read by the watch thread
  bool deactivate_pending = false;
  bool test_mode = false;
  shutdown_slot shutdown;
  int panel_row = 0;                   // first screen row of the node's panel
  char result_line[100] = {};          // modem result line being collected
  // The node loop's own values.
  int result_pos = 0;
  bool answering = false;
  std::int32_t ring_time = 0;
  // The rate of a call the modem answered while TEST mode read the line:
  // the node connects it at its next visit.
  std::int32_t answered_rate = 0;
  // What the node waits through (its modem's sequences, its caller's
  // answer, its re-arm); the loop skips its steps meanwhile.
  timed_steps waits;
};

// The other globals of tarn.
struct tarn_globals_t {
  platform::SystemSemaphore main_sem;  // "\SEM\VORLAN\MAIN.SEM"
  std::atomic<bool> running{false};    // the run flag: set while the node loop runs
  int single_node = 0;                 // the one node a reload concerns, or 0
  int own_pid = 0;
  bool auto_on = false;                // operator's AUTO flag
  bool sysbell_on = true;              // operator's SYSBELL flag
  bool local_logon_pending = false;
  int local_config_node = 0;           // the node whose configuration a local logon uses
  bool in_remote_request = false;      // output also goes to a requesting node's line
  bool in_timed_command = false;
};

// The node table and tarn's globals.
struct node_table_t {
  node_state nodes[NODE_COUNT];
  tarn_globals_t globals;
};
[[nodiscard]] node_table_t& node_table();
[[nodiscard]] inline node_state& node(int index) { return node_table().nodes[index]; }
[[nodiscard]] inline tarn_globals_t& tarn_globals() { return node_table().globals; }

// Every room of tarn back to its start: the sessions stopped and their
// watch ended, the lines closed, the node segments and the main
// semaphore freed, the screen's and the node loop's state and every hook
// emptied.  For tests, which run tarn's parts many times in one process;
// the program itself starts fresh.  No node loop may run meanwhile.
void reset_tarn();

[[nodiscard]] inline bool node_active(int index) {
  return node(index).image != nullptr && node(index).image->ACTIVE == 'y';
}
