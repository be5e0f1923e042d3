#pragma once
// What the file layer needs from the program that links it.
//
// The layer is shared by the session program and the small programs, but
// some of its routines talk to the caller, to the local console or to the
// activity log, end the session, or keep the list of running children:
// all of that belongs to the session.  The session fills these seams once
// at start-up, before it starts its threads; the other programs may leave
// the defaults:
//   put_string    -> standard output     (text for the caller)
//   local_print   -> standard error      (the local console)
//   log_activity  -> nothing             (activity.n)
//   check_input   -> true                (input waiting from the caller)
//   end_session   -> nothing             (the routine that called it then
//                                         returns its failure code)
//   child_started / child_ended -> nothing (the list of running children)
//
// file_state() carries the few session values the layer looks at; each is
// atomic, so the session may change them while its threads run.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string_view>

#include "platform/rc.h"

struct node_config;

struct file_layer_hooks {
  std::function<void(std::string_view)> put_string;
  std::function<void(std::string_view)> local_print;
  std::function<void(std::string_view)> log_activity;
  std::function<bool()> check_input;
  std::function<void()> end_session;
  std::function<void(pid_t)> child_started;
  std::function<void(pid_t)> child_ended;
};

// The hooks in force; empty members fall back to the defaults above.
[[nodiscard]] file_layer_hooks& file_hooks();

struct file_layer_state {
  // Line types of line_type.
  static constexpr int MODEM_LINE = 0;
  static constexpr int CONSOLE_LINE = 1;
  static constexpr int PIPE_LINE = 2;

  std::atomic<int> caller_handle{platform::NO_HANDLE};
  std::atomic<int> line_type{MODEM_LINE};
  std::atomic<int> log_handle{platform::NO_HANDLE};
  // Hand the caller's line / the activity log to the next child program.
  std::atomic<bool> inherit_line{false};
  std::atomic<bool> inherit_log{false};
  // The node's configuration: where remapdir.n lives (PROGRAM_DIR, NODE)
  // and how a pipe client wants to be read (CLIENT_KIND,
  // SESSION_ACTIVITY).  Null until the program has loaded it; until then
  // no path is remapped.
  std::atomic<const node_config*> config{nullptr};
};

[[nodiscard]] file_layer_state& file_state();

// The hooks back to their defaults, the state to its start, no handle
// known as a database and the remapdir file forgotten (tests, which run
// many programs' worth of calls in one process).
void reset_file_layer();

// Calls through the hooks, with their defaults.
void hook_put_string(std::string_view text);
void hook_put_line(std::string_view text);  // the text, then CR LF
void hook_local_print(std::string_view text);
void hook_log_activity(std::string_view text);
[[nodiscard]] bool hook_check_input();
void hook_end_session();
void hook_child_started(pid_t pid);
void hook_child_ended(pid_t pid);
