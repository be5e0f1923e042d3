#pragma once
// Sessions: a program started as a child on a pseudo-terminal of its own.
// That terminal is the session's local screen and keyboard; the starter
// keeps the master side, drains it all the time (keeping the tail of the
// output so the screen can be shown again), can type into it, can bring
// the session to the foreground (its own terminal relayed to the session
// until the operator's hot key) and can stop it, which ends the session's
// whole process group.
//
// The child is the leader of a new session and process group, with the
// pseudo-terminal as its controlling terminal and as handles 0, 1 and 2.
// Handles named in `inherit` are passed at the numbers asked for; every
// other handle is closed in the child.  A session ends with its starter:
// should the thread that started it die (the whole starter, when that is
// its main thread), the session is killed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rc.h"

namespace platform {

struct pty_inherit {
  int fd = -1;  // handle in the starter
  int as = -1;  // number the session sees it under (3 or above)
};

struct pty_start {
  std::string program;            // path of the program file
  std::vector<std::string> args;  // arguments after the program name
  std::vector<pty_inherit> inherit;
  std::uint16_t rows = 25;
  std::uint16_t cols = 80;
  std::string cwd;                // working directory ("" = the starter's)
};

class PtySession {
 public:
  PtySession();
  ~PtySession();  // stops a running session
  PtySession(PtySession&&) noexcept;
  PtySession& operator=(PtySession&&) noexcept;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; a session still running in this object is
  // stopped first.  The object stays the same, so another thread may
  // probe or stop it at any time.  Codes: 2 the program is missing, 5 not
  // executable, 87 a bad inherit list, 8 no pseudo-terminal.
  [[nodiscard]] rc_t start(const pty_start& how);

  // Process ID of the last session started (0 before the first).
  int pid() const;
  // True while the session's first process has not ended.
  bool alive();
  // Exit status of the ended process (as waitpid reports it), -1 while it
  // runs or when it was never started.
  int wait_status();

  // Kills the session's whole process group and waits for its first
  // process.  Stopping a session that is gone does nothing and answers 0.
  rc_t stop();
  // Sends a signal to the process group (tests: SIGSTOP and SIGCONT).
  rc_t signal_group(int sig);

  // What the session wrote to its screen: the last 64 KiB, and the total
  // byte count since start.
  std::string output() const;
  std::size_t output_total() const;
  // Waits up to `ms` for the output to contain `text`; true when it does.
  bool wait_output(std::string_view text, int ms) const;

  // Types into the session's keyboard.
  [[nodiscard]] rc_t type(std::string_view keys);

  // Foreground: relays `in_fd` (put into raw mode when a terminal) to the
  // session and the session's output to `out_fd` until `hotkey` is read
  // there or the session ends.  The screen is cleared and the kept output
  // written out first.  Returns at once; foreground() tells when it is
  // over.
  [[nodiscard]] rc_t select(int in_fd, int out_fd, char hotkey);
  bool foreground() const;
  // Makes a foreground session return to the starter at once.
  void release();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// True while some session of this process is in the foreground: the
// starter then leaves its terminal alone.
bool any_session_foreground();

}  // namespace platform
