#pragma once
// Child programs.
//
// A program is started with fork/exec from an argument vector; no shell
// sees it unless the vector names the shell.  The child inherits exactly the
// handles named in ProcessOptions::handles, each at the number given there
// (e.g. the caller's line at 3), plus 0, 1 and 2 unless those are told
// otherwise; every other descriptor is closed in the child.
//
// The system's command texts are mapped by program_argv:
//  - "X.EXE" (any case, DOS path) runs X from the same directory; X.EXE
//    itself when that file exists;
//  - "cmd.exe /c LINE" (also "cmd", any case, any directory) runs
//    shell_path() -c LINE.  LINE is shell text: text a caller typed must
//    never be put into it except through shell_quote(), so that it can only
//    ever be one argument.  Prefer the argument-vector form where no shell
//    feature is needed.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rc.h"

namespace platform {

struct InheritedHandle {
  int fd;        // handle in this process
  int child_fd;  // number it gets in the child
};

struct ProcessOptions {
  // Handles passed to the child, at their numbers there.
  std::vector<InheritedHandle> handles;
  // Pass this process's 0, 1, 2 on as they are (unless HANDLES names them).
  bool inherit_std = true;
  // Start a process group of its own (kill_process_tree ends it whole).
  bool new_group = false;
  // The child is killed (SIGKILL) when the thread that started it ends,
  // with this process or alone; for test fixtures, which must not outlive
  // a test that crashed.  Not for detached programs.
  bool die_with_parent = false;
  // Working directory of the child ("" = this process's).
  std::string cwd;
  // Extra environment entries "NAME=VALUE" (added to / replacing ours).
  std::vector<std::string> env;
  // The child gets only the entries of ENV, none of ours.
  bool only_env = false;

  // Convenience: pass FD at the same number.
  ProcessOptions& inherit(int fd) { handles.push_back({fd, fd}); return *this; }
  ProcessOptions& inherit_as(int fd, int child_fd) { handles.push_back({fd, child_fd}); return *this; }
};

// Exit codes: the program's own, or 128 + N when signal N ended it.

// Runs ARGV[0] (a Linux path, used as given; searched in PATH when it has no
// '/'; program_argv maps the system's DOS names) and waits for its end.
// 2 when the program cannot be found, 5 when it may not be run.
[[nodiscard]] rc_t run_wait(const std::vector<std::string>& argv, const ProcessOptions& opts,
                            int& exit_code);
// Starts it and returns at once; wait_process (or kill) it later.
[[nodiscard]] rc_t run_async(const std::vector<std::string>& argv, const ProcessOptions& opts,
                             pid_t& pid);
// Starts it detached: a new session (and group), never waited for (no
// zombie is left).  PID is the program's own process id.
[[nodiscard]] rc_t run_detached(const std::vector<std::string>& argv, const ProcessOptions& opts,
                                pid_t& pid);

// Waits up to TIMEOUT_MS (-1 forever, 0 just asks) for child PID to end.
// 0 with EXIT_CODE when it ended, 129 while it still runs, 128 when PID is
// no child of this process (or was already waited for).
[[nodiscard]] rc_t wait_process(pid_t pid, long timeout_ms, int& exit_code);

// Ends process PID (SIGTERM, or SIGKILL when FORCE).  303 when there is no
// such process, 5 when it may not be signalled, 87 for PID 0, 1 or below.
[[nodiscard]] rc_t kill_process(pid_t pid, bool force = false);
// Ends PID and its descendants: the process group PID leads when it leads
// one, and every descendant found through /proc (children of children)
// otherwise.  Codes as kill_process; never signals group 0, 1 or -1.
[[nodiscard]] rc_t kill_process_tree(pid_t pid, bool force = false);
// Signals the whole process group LEADER leads: SIGHUP, or SIGKILL when
// FORCE.  303 when the group is empty, 87 for groups 0 and 1.
[[nodiscard]] rc_t signal_group(pid_t leader, bool force);
// True while any process (a zombie too) is in the group LEADER leads.
[[nodiscard]] bool group_alive(pid_t leader);
// The processes whose parent chain leads to PID (children, their children,
// ...), as /proc shows them now.
[[nodiscard]] std::vector<pid_t> process_descendants(pid_t pid);
// Makes this process the reaper of its descendants: a program it started
// that leaves its group and session (setsid) and loses its parent is
// handed to this process, not to init, so process_descendants still finds
// it.  Linux's child subreaper.
[[nodiscard]] rc_t become_subreaper();
// The session (setsid) process PID belongs to, by its leader's id; 0 when
// there is no such process.
[[nodiscard]] pid_t process_session(pid_t pid);
// True when process PID exists (a zombie counts as ended).
[[nodiscard]] bool process_alive(pid_t pid);
[[nodiscard]] pid_t own_pid();

// A process's identity beyond its (reusable) id: its start time, in clock
// ticks since boot.  0 when there is no such process.
[[nodiscard]] std::uint64_t process_start_time(pid_t pid);
// True while PID is still the process that started at START (a zombie, or
// a later process that got the same id, is not).
[[nodiscard]] bool process_is(pid_t pid, std::uint64_t start);
// Ends the process group that PID leads (SIGTERM, or SIGKILL when FORCE),
// only while PID is still the process that started at START: 303 when it
// is not (ended, or its id reused), codes as kill_process_tree otherwise.
[[nodiscard]] rc_t kill_process_as(pid_t pid, std::uint64_t start, bool force = false);

// Ctrl-C (SIGINT) has no effect on this process from now on; the system's
// code when that cannot be set.
[[nodiscard]] rc_t ignore_interrupts();
// A termination request (SIGTERM) ends this process at once again, as by
// default, whatever handler was installed for it.
void default_termination();
// The largest process id the system hands out.
[[nodiscard]] pid_t max_pid();

// Priorities.  CLASS: 0 no change, 1 idle, 2 regular, 3 time-critical,
// 4 foreground server (as regular); LEVEL 0-31 within the class.  Mapped to
// nice values: idle 19..10, regular 0..-9, time-critical -10..-20.  Raising
// priority needs privilege; when refused the call still answers 0.
inline constexpr int PRIORITY_SCOPE_PROCESS = 0;  // every thread of PID
inline constexpr int PRIORITY_SCOPE_TREE = 1;     // PID's process group when it leads one, else PID
inline constexpr int PRIORITY_SCOPE_THREAD = 2;   // thread id PID
[[nodiscard]] rc_t set_priority(int scope, int priority_class, int level, pid_t pid = 0);

// The shell for command lines: $TARN_SHELL, default /bin/sh.
[[nodiscard]] std::string shell_path();
// TEXT as one shell word: in single quotes, each ' written as '\''.
[[nodiscard]] std::string shell_quote(std::string_view text);
// Splits an argument text as a C runtime would: blanks separate, double
// quotes group (a \" inside is a quote), nothing else is special.
[[nodiscard]] std::vector<std::string> split_arguments(std::string_view text);
// The argument vector for PROGRAM (a DOS or Linux path) with the argument
// text ARGUMENTS: the .EXE and cmd.exe mappings above, else PROGRAM resolved
// followed by split_arguments(ARGUMENTS).
[[nodiscard]] std::vector<std::string> program_argv(std::string_view program,
                                                    std::string_view arguments);

}  // namespace platform
