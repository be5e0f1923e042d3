#pragma once
// Programs run for the caller while he stays on line: the sysop's
// CHILDREN menu, programs a display file names, the sysop's shell.
//
// A child is described by display variables: STRING 0 the program,
// STRING 1 its argument text (separate words, never shell text), TALLY 0
// the flag word below; TALLY 1 gets its exit code.  It runs in the
// directory EXTERNAL_DIR (the session itself stays where it is), in a
// process group of its own, with its input and output on two pipes that
// the session relays to and from the caller.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

inline constexpr std::uint32_t CHILD_ECHO = 1;         // keys echoed to the caller
inline constexpr std::uint32_t CHILD_LINE_MODE = 2;    // keys sent a line at a time
inline constexpr std::uint32_t CHILD_END_CRLF = 4;     // a line end goes as CR LF
inline constexpr std::uint32_t CHILD_END_LF = 8;       // ... as LF
inline constexpr std::uint32_t CHILD_END_NUL = 16;     // ... as one NUL
inline constexpr std::uint32_t CHILD_INHERIT_LOG = 64;
inline constexpr std::uint32_t CHILD_INHERIT_LINE = 128;  // the child talks to the line itself

inline constexpr int CHILD_LINE_MAX = 100;
inline constexpr int CHILD_LIST_MAX = 24;

struct child_state {
  // No "Exec Failed" and no log line (checkers and viewers).
  std::atomic<bool> child_quiet{false};
  // On while a program runs and its output is relayed.
  std::atomic<bool> child_relay{false};
  // The program is the sysop's shell (run_shell): its "cmd.exe" may be
  // mapped to the shell.
  bool shell_job = false;
  // The relay thread has finished with the output pipe.
  std::atomic<bool> relay_done{true};
  // The session is the reaper of its descendants (vsession only): what
  // is left of them at the end of the call is ended too.
  bool reaping = false;
  // Running children (their process groups hung up at the end).
  std::mutex list_guard;
  pid_t running[CHILD_LIST_MAX] = {};
  int running_count = 0;
  // Programs started detached (remote jobs, their monitor), by id and
  // start time, under list_guard: they and theirs outlive the call.
  struct detached_program {
    pid_t pid;
    std::uint64_t start;
  };
  std::vector<detached_program> detached;
};
[[nodiscard]] child_state& child();
// Part of reset_session.
void reset_child();

// The child of the variables (display().from_display: a display file or
// the shell filled them), or the CHILDREN menu loop.
void run_child();
// The sysop's command interpreter.
void run_shell();
// prockill started on the session's own process: 0, or -1 when it could
// not be started.
[[nodiscard]] std::int16_t start_prockill();

// The list of running children (run_program's start and end).
void child_pushed(pid_t pid);
void child_popped();
// A program started detached: it, its own session and its descendants
// run on after the call.
void child_detached(pid_t pid);
// Every child still listed gets SIGHUP, then SIGKILL: no program of this
// call keeps the caller's line once the session ends.  Whatever else of
// the call is left (a door's helper that left its group and session)
// ends too, but for the detached programs.
void hang_up_children();

// The bytes a line end (CR) goes to the child as, for FLAGS.
[[nodiscard]] const char* child_line_end(std::uint32_t flags, std::size_t& len);
// A shell gets LF line ends whatever the node's flag word says.
[[nodiscard]] std::uint32_t shell_flags(std::uint32_t cmdio);
