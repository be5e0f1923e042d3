/*
 * Runs a program as leader of a new session on a pseudo-terminal, keeps the tail of its output and
 * can connect it to an operator's terminal. start forks the program and begins a drain thread,
 * which reads the master side into a buffer and, while the session is in the foreground, copies
 * output to the operator and keys back. The process state and the output have a mutex each, and a
 * pipe wakes the thread when the foreground or quit flag changes. start comes first; starting
 * again or destroying the object kills the running session and joins its thread.
 */
#include "platform/pty_session.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// Limit in bytes for the replay buffer of one session.
constexpr std::size_t kept_output = 64 * 1024;
// Sessions in the foreground across the whole process, behind any_session_foreground.
std::atomic<int> foreground_count{0};

// Resets the variable to -1, so closing twice cannot hit a number that has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes all of `n` bytes, over short writes and EINTR.  False on error.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // The master is non-blocking, so a full terminal buffer ends up here. Waiting up to 100 ms
      // for room avoids a busy loop, after which the write is tried again.
      if (errno == EAGAIN) {
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, 100);
        continue;
      }
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The child's side of the start: only async-signal-safe calls from here
// on, the starter may run other threads.
[[noreturn]] void become_session(int slave, const std::vector<int>& tmp,
                                 const std::vector<int>& as, const std::vector<int>& keep_sorted,
                                 char* const* argv, const char* cwd, int starter, int err_pipe) {
  ::setsid();
  // A session never outlives its starter, even one that crashed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a starter that ends after the prctl call. If it ended before
  // that, the parent id has already changed and no signal would come. The signal follows the
  // thread that forked, so start belongs on a thread that lives as long as the session.
  if (::getppid() != starter) ::_exit(127);
  if (cwd && ::chdir(cwd) != 0) {
    int e = errno;
    ssize_t ignored = ::write(err_pipe, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::ioctl(slave, TIOCSCTTY, 0);
  // dup2 clears close-on-exec, so 0 to 2 survive the exec while the parked original does not.
  for (int i = 0; i < 3; ++i) ::dup2(slave, i);
  for (std::size_t i = 0; i < tmp.size(); ++i) ::dup2(tmp[i], as[i]);
  // Close everything but 0-2, the inherited numbers and the error pipe
  // (which closes itself on exec); `keep_sorted` holds all of those.
  unsigned lo = 3;
  // Closes the gaps between the kept numbers. With 3, 5 and 9 kept it closes 4, then 6 to 8, and
  // the call after the loop takes 10 and up. This needs ascending order.
  for (int k : keep_sorted) {
    if (static_cast<unsigned>(k) > lo) ::close_range(lo, static_cast<unsigned>(k) - 1, 0);
    lo = static_cast<unsigned>(k) + 1;
  }
  ::close_range(lo, ~0U, 0);
  // A blocked signal mask and ignored signals both pass through exec, so the program would
  // otherwise start with the caller's settings.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTTOU, SIGTTIN})
    ::signal(sig, SIG_DFL);
  ::execv(argv[0], argv);
  // Reached only when execv failed; start reads this errno from the pipe and turns it into its
  // return code.
  int e = errno;
  ssize_t ignored = ::write(err_pipe, &e, sizeof e);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

// Held by pointer, so the drain thread's reference to it stays valid when the PtySession is moved.
struct PtySession::State {
  // Process side, under proc_mx.
  mutable std::mutex proc_mx;
  // Stays set after the process is reaped, so what is left of its group can still be signalled.
  int pid = 0;
  bool reaped = true;
  // Raw waitpid status, or -1 while it is not known.
  int status = -1;

  // Output side, under out_mx.
  mutable std::mutex out_mx;
  mutable std::condition_variable out_cv;
  std::string out;
  // Bytes received since the start, including those already dropped from out.
  std::size_t total = 0;

  // Drain thread and its wake-up pipe.
  int master = -1;
  int wake[2] = {-1, -1};
  std::thread drain;
  std::atomic<bool> quit{false};

  // Foreground relay.
  std::atomic<bool> fg{false};
  int fg_in = -1, fg_out = -1;
  char hotkey = 0;
  bool raw_set = false;
  termios saved{};

  ~State() { shut_down(); }

  // The drain thread polls without a timeout and would not notice a changed flag by itself. A byte
  // lost to a full pipe does no harm, as the pipe is then readable anyway.
  void poke() const {
    char c = 1;
    if (wake[1] >= 0) {
      ssize_t ignored = ::write(wake[1], &c, 1);
      (void)ignored;
    }
  }

  void keep(const char* p, std::size_t n) {
    {
      std::lock_guard lk(out_mx);
      out.append(p, n);
      // Drops the oldest bytes: 65536 held plus 100 new ones loses the first 100.
      if (out.size() > kept_output) out.erase(0, out.size() - kept_output);
      total += n;
      // Written under out_mx so that select can replay the buffer and switch over without a gap or
      // a repeat.
      if (fg.load()) write_all(fg_out, p, n);
    }
    out_cv.notify_all();
  }

  void leave_foreground() {
    // Both the drain thread and callers get here; the exchange lets one of them restore the
    // terminal and lower the count.
    if (!fg.exchange(false)) return;
    if (raw_set) ::tcsetattr(fg_in, TCSANOW, &saved);
    raw_set = false;
    --foreground_count;
  }

  // Relays operator keys to the session; the hot key ends the relay.
  void relay_keys() {
    char buf[256];
    ssize_t n = ::read(fg_in, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) leave_foreground();
      return;
    }
    // Keys before the hot key are sent. The hot key and what follows it in the same read are
    // dropped: with "ab", hot key, "c" the session gets "ab".
    auto* hk = std::find(buf, buf + n, hotkey);
    write_all(master, buf, static_cast<std::size_t>(hk - buf));
    if (hk != buf + n) leave_foreground();
  }

  void drain_loop() {
    char buf[4096];
    bool master_open = true;
    while (!quit.load()) {
      // poll skips negative descriptors, which turns off a closed master or the operator's input
      // without changing the array. It is rebuilt on each pass to pick up a new foreground state.
      pollfd pf[3] = {{wake[0], POLLIN, 0}, {master_open ? master : -1, POLLIN, 0},
                      {fg.load() ? fg_in : -1, POLLIN, 0}};
      int r = ::poll(pf, 3, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (pf[0].revents) {
        char sink[64];
        while (::read(wake[0], sink, sizeof sink) > 0) {
        }
      }
      if (pf[1].revents) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
          keep(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          master_open = false;  // every slave handle is closed: the session is gone
          leave_foreground();
          out_cv.notify_all();
        }
      }
      // The foreground may have ended during the poll or just above, and keys must not be read
      // from the operator then.
      if (pf[2].revents && fg.load()) relay_keys();
    }
  }

  // Waits for (and reaps) the first process; with `block` false only
  // looks.  Caller holds proc_mx.
  void reap(bool block) {
    // A reaped id may be given to another process, so it is waited for once and the status kept.
    if (reaped || pid <= 0) return;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD means that someone else collected the child: it is over, but its status is lost and
    // stays -1.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      reaped = true;
      status = r == pid ? st : -1;
    }
  }

  void kill_group() {
    std::lock_guard lk(proc_mx);
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    // Until it is reaped the id cannot be reused, so it can be signalled directly as well as
    // through its group.
    if (!reaped) ::kill(pid, SIGKILL);
    reap(true);
  }

  // The order matters. quit is set before the poke, or the thread could use up the byte and sleep
  // again; the join comes before the closes, as the thread still uses those descriptors. Clearing
  // quit lets a later start run a new thread.
  void shut_down() {
    kill_group();
    leave_foreground();
    quit = true;
    poke();
    if (drain.joinable()) drain.join();
    quit = false;
    close_fd(master);
    close_fd(wake[0]);
    close_fd(wake[1]);
  }
};

PtySession::PtySession() : s_(std::make_unique<State>()) {}
PtySession::~PtySession() = default;
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&&) noexcept = default;

rc_t PtySession::start(const pty_start& how) {
  if (!s_) s_ = std::make_unique<State>();
  State& s = *s_;
  s.shut_down();
  // Check the inherit list: numbers 3 and up, each used once.
  std::vector<int> as, keep;
  for (const auto& h : how.inherit) {
    if (h.fd < 0 || h.as < 3 || std::count(as.begin(), as.end(), h.as)) return ERROR_INVALID_PARAMETER;
    as.push_back(h.as);
  }
  if (::access(how.program.c_str(), F_OK) != 0) return last_rc();
  if (::access(how.program.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  keep = as;
  std::sort(keep.begin(), keep.end());

  int master = -1, slave = -1;
  winsize ws{how.rows, how.cols, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  // Park the slave and the inherited handles above every target number,
  // so the child's dup2 calls can never overwrite one another.
  int floor = std::max(keep.empty() ? 3 : keep.back() + 1, 3);
  std::vector<int> tmp;
  int high_slave = ::fcntl(slave, F_DUPFD_CLOEXEC, floor);
  close_fd(slave);
  bool ok = high_slave >= 0;
  for (const auto& h : how.inherit) {
    // After the first failure no more copies are made; the -1 entries are skipped by cleanup.
    int t = ok ? ::fcntl(h.fd, F_DUPFD_CLOEXEC, floor) : -1;
    ok = ok && t >= 0;
    tmp.push_back(t);
  }
  int err_pipe[2] = {-1, -1};
  ok = ok && ::pipe2(err_pipe, O_CLOEXEC) == 0 && ::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) == 0;
  if (ok) {  // above the target numbers as well, and kept open up to the exec
    // At a target number the child's dup2 would overwrite this end, and a failed exec could not be
    // reported.
    int high = ::fcntl(err_pipe[1], F_DUPFD_CLOEXEC, floor);
    ::close(err_pipe[1]);
    err_pipe[1] = high;
    ok = high >= 0;
  }
  std::vector<int> keep_child = keep;
  if (ok) {
    keep_child.push_back(err_pipe[1]);
    std::sort(keep_child.begin(), keep_child.end());
  }
  auto cleanup = [&] {
    close_fd(high_slave);
    for (int& t : tmp) close_fd(t);
    close_fd(err_pipe[0]);
    close_fd(err_pipe[1]);
  };
  if (!ok) {
    // Taken before the closes below, which may change errno.
    rc_t rc = last_rc();
    cleanup();
    ::close(master);
    close_fd(s.wake[0]);
    close_fd(s.wake[1]);
    return rc ? rc : ERROR_INVALID_HANDLE;
  }
  // Built before the fork, because the child may not allocate memory. argv points into these
  // strings, so argstore must not change afterwards.
  std::vector<std::string> argstore;
  argstore.push_back(how.program);
  argstore.insert(argstore.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  for (auto& a : argstore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t starter = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) become_session(high_slave, tmp, as, keep_child, argv.data(),
                               how.cwd.empty() ? nullptr : how.cwd.c_str(), starter, err_pipe[1]);
  rc_t rc = pid < 0 ? last_rc() : NO_ERROR;
  // With this copy open, the read below would never see the end of the pipe after a successful
  // exec.
  close_fd(err_pipe[1]);
  int child_errno = 0;
  if (pid > 0) {
    ssize_t n;
    do {
      n = ::read(err_pipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    // A whole int is the errno of a failed chdir or exec. No bytes means that exec closed the pipe
    // and the program runs.
    if (n == static_cast<ssize_t>(sizeof child_errno)) rc = rc_from_errno(child_errno);
  }
  cleanup();
  {
    std::lock_guard lk(s.proc_mx);
    s.pid = pid > 0 ? pid : 0;
    s.reaped = pid <= 0;
    s.status = -1;
    // A child that reported an error exits right away, so this wait is short and leaves no zombie.
    if (rc != NO_ERROR) s.reap(true);
  }
  {
    std::lock_guard lk(s.out_mx);
    s.out.clear();
    s.total = 0;
  }
  s.master = master;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  if (rc == NO_ERROR) s.drain = std::thread([&s] { s.drain_loop(); });
  return rc;
}

int PtySession::pid() const {
  if (!s_) return 0;
  std::lock_guard lk(s_->proc_mx);
  return s_->pid;
}

// Collects the process if it has ended, so asking is also what clears the zombie.
bool PtySession::alive() {
  if (!s_) return false;
  std::lock_guard lk(s_->proc_mx);
  s_->reap(false);
  return !s_->reaped;
}

// Answers -1 both while the process runs and when its status is unknown; alive tells the two
// apart.
int PtySession::wait_status() {
  if (!s_) return -1;
  std::lock_guard lk(s_->proc_mx);
  s_->reap(false);
  return s_->reaped ? s_->status : -1;
}

// The drain thread and the buffer stay, so the last output can still be read.
rc_t PtySession::stop() {
  if (!s_) return NO_ERROR;
  s_->kill_group();
  return NO_ERROR;
}

rc_t PtySession::signal_group(int sig) {
  if (!s_) return ERROR_INVALID_PROCID;
  std::lock_guard lk(s_->proc_mx);
  if (s_->pid <= 0) return ERROR_INVALID_PROCID;
  return ::kill(-s_->pid, sig) == 0 ? NO_ERROR : last_rc();
}

std::string PtySession::output() const {
  if (!s_) return {};
  std::lock_guard lk(s_->out_mx);
  return s_->out;
}

std::size_t PtySession::output_total() const {
  if (!s_) return 0;
  std::lock_guard lk(s_->out_mx);
  return s_->total;
}

// Searches only the kept tail, including text from before the call; empty text matches at once.
// The end of the session does not shorten the wait.
bool PtySession::wait_output(std::string_view text, int ms) const {
  if (!s_) return false;
  std::unique_lock lk(s_->out_mx);
  return s_->out_cv.wait_for(lk, std::chrono::milliseconds(ms),
                             [&] { return s_->out.find(text) != std::string::npos; });
}

rc_t PtySession::type(std::string_view keys) {
  if (!s_ || s_->master < 0) return ERROR_INVALID_HANDLE;
  return write_all(s_->master, keys.data(), keys.size()) ? NO_ERROR : last_rc();
}

rc_t PtySession::select(int in_fd, int out_fd, char hotkey) {
  if (!s_) return ERROR_INVALID_HANDLE;
  State& s = *s_;
  if (s.master < 0) return ERROR_INVALID_HANDLE;
  // Already in front: the earlier descriptors and hot key stay in force.
  if (s.fg.load()) return NO_ERROR;
  s.fg_in = in_fd;
  s.fg_out = out_fd;
  s.hotkey = hotkey;
  s.raw_set = false;
  // Raw mode passes keys on unchanged, Ctrl-C included. Input that is no terminal is relayed as it
  // is, with nothing to restore later.
  if (::isatty(in_fd) && ::tcgetattr(in_fd, &s.saved) == 0) {
    termios raw = s.saved;
    ::cfmakeraw(&raw);
    s.raw_set = ::tcsetattr(in_fd, TCSANOW, &raw) == 0;
  }
  winsize ws{};
  if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
    ::ioctl(s.master, TIOCSWINSZ, &ws);  // the session gets SIGWINCH and may repaint
  static constexpr char clear[] = "\x1b[0m\x1b[H\x1b[2J";
  {
    // Clearing, replay and the switch form one step under the lock, so new output waits and then
    // follows the replayed text directly. The fields above are set before fg, as the drain thread
    // uses them once it sees the flag.
    std::lock_guard lk(s.out_mx);
    write_all(out_fd, clear, sizeof clear - 1);
    write_all(out_fd, s.out.data(), s.out.size());
    ++foreground_count;
    s.fg = true;
  }
  s.poke();
  return NO_ERROR;
}

bool PtySession::foreground() const { return s_ && s_->fg.load(); }

void PtySession::release() {
  if (!s_) return;
  s_->leave_foreground();
  // Makes the drain thread rebuild its poll set without the operator's input.
  s_->poke();
}

bool any_session_foreground() { return foreground_count.load() > 0; }

}  // namespace platform
