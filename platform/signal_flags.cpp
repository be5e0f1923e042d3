/*
 * Turns signals into bits of g_pending, which take_signal hands out one at a time, lowest number
 * first. The handler also writes to a non-blocking pipe, so a program polling signal_wake_fd
 * wakes. catch_signal sets up the pipe before it installs the handler.
 */
#include "platform/signal_flags.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace platform {
namespace {

// What the handler touches: lock-free atomics only.
std::atomic<std::uint64_t> g_pending{0};
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

// Sets the bit before writing, so a woken waiter finds it: SIGTERM, 15, sets 0x8000. errno is
// restored because the interrupted code may be about to read it.
void on_signal(int sig) {
  int saved = errno;
  g_pending.fetch_or(std::uint64_t{1} << sig);
  int fd = g_wake_write.load();
  if (fd >= 0) {
    char b = 1;
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

void make_wake_pipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    // Failure leaves both ends at -1 and is not retried; signals are still noted, without a
    // wake-up. O_NONBLOCK keeps a full pipe from blocking the handler.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  });
}

void drain_wake() {
  int fd = g_wake_read.load();
  char buf[64];
  if (fd >= 0)
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

void catch_signal(int sig) {
  if (sig <= 0 || sig >= 64) return;
  make_wake_pipe();
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocking call comes back to look
  ::sigaction(sig, &sa, nullptr);
}

void catch_ending_signals() {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR})
    catch_signal(sig);
  for (int sig = SIGRTMIN; sig < 64 && sig <= SIGRTMAX; ++sig) catch_signal(sig);
}

void ignore_signal(int sig) {
  if (sig <= 0 || sig >= 64) return;
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

bool signal_ignored(int sig) {
  struct sigaction sa {};
  return ::sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN;
}

int take_signal() {
  std::uint64_t bits = g_pending.load();
  if (bits == 0) return 0;  // the common case: no system call
  while (bits) {
    int sig = __builtin_ctzll(bits);
    std::uint64_t bit = std::uint64_t{1} << sig;
    // Only the caller that clears the bit returns the signal; one that loses the race looks again.
    if (g_pending.fetch_and(~bit) & bit) {
      if (g_pending.load() == 0) drain_wake();
      return sig;
    }
    bits = g_pending.load();
  }
  return 0;
}

int signal_wake_fd() { return g_wake_read.load(); }

}  // namespace platform
