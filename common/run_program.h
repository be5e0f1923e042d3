#pragma once
// Starting child programs the way the programs ask for them.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rc.h"

// Execution flags.
inline constexpr int EXEC_SYNC = 0;         // run and wait for the end
inline constexpr int EXEC_ASYNC = 1;        // start and return
inline constexpr int EXEC_ASYNCRESULT = 2;  // start and return (the result kept)
inline constexpr int EXEC_BACKGROUND = 4;   // detached: never waited for

// How a child is started, beyond the program and its arguments.
struct run_options {
  // Working directory of the child ("" = the session's own, which never
  // changes).
  std::string cwd;
  // A process group of its own, so it and its descendants can be hung up
  // together (hang_up_group).
  bool new_group = false;
  // Handles that become the child's 0, 1 and 2, in place of the session's
  // own; NO_HANDLE leaves them as they are.
  int std_in = platform::NO_HANDLE;
  int std_out = platform::NO_HANDLE;
  int std_err = platform::NO_HANDLE;  // NO_HANDLE: as std_out
  // "cmd.exe /c LINE" runs LINE through the shell.  Off, the program and
  // its arguments are only ever separate words.
  bool shell_mapping = true;
};

struct result_codes {
  // Started without waiting: the child's process ID.  Waited for: the way
  // it ended (0 normal end).
  std::uint32_t code_terminate = 0;
  // Waited for: the child's exit code.
  std::uint32_t code_result = 0;
};

// Starts PROGRAM (a DOS or Linux path; "X.EXE" runs X) with the argument
// text ARGUMENTS.  ENVIRONMENT holds "NAME=VALUE" entries separated by NUL
// bytes, added to this program's; empty means none.  The caller's line and
// the activity log go to the child, at their own numbers, while
// file_state().inherit_line / inherit_log are set, never to a detached
// child.  A waited-for child is asked about every 1000 ms.  Started and
// waited-for children are on the session's list of running children
// (child_started / child_ended) until run_program returns.  OBJECT_NAME,
// when given, gets the name of the program that could not be started.
// Answers 0 when the program was started, else the system's code.
[[nodiscard]] platform::rc_t run_program(std::string* object_name, int exec_flags,
                                         std::string_view arguments,
                                         std::string_view environment, result_codes* codes,
                                         std::string_view program,
                                         const run_options& how = {});

// The file run_program would start for PROGRAM under HOW (the first word
// of its argument vector): a path, or a bare name looked for in $PATH.
[[nodiscard]] std::string program_started(std::string_view program, const run_options& how);

// Hangs up a child started with new_group and everything left in its
// group: SIGHUP, then SIGKILL to whatever is still there after GRACE_MS.
void hang_up_group(pid_t leader, int grace_ms);
