#include "platform/console_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_interrupts{0};
std::atomic<bool> g_resize{false};
std::atomic<bool> g_continued{false};
std::atomic<bool> g_installed{false};
int g_wake[2] = {-1, -1};

// Read by the fatal handler; written only while no handler can run
// concurrently in a way that matters (a torn reset string is harmless).
char g_reset[160];
volatile sig_atomic_t g_reset_len = 0;
volatile sig_atomic_t g_reset_fd = -1;
volatile sig_atomic_t g_tty_fd = -1;
struct termios g_tio;

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The other signals whose default action ends the process.
constexpr int kEnding[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGSYS,  SIGTRAP, SIGIO,   SIGPWR,    SIGSTKFLT};

// A handler's own calls must not change the errno of the code it interrupted.
struct KeepErrno {
  int saved = errno;
  ~KeepErrno() { errno = saved; }
};

void restore_terminal_now() {
  KeepErrno keep;
  int fd = g_reset_fd;
  if (fd >= 0) {
    ssize_t n = write(fd, g_reset, static_cast<size_t>(g_reset_len));
    (void)n;
  }
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_tio);
}

void wake_from_handler() {
  KeepErrno keep;
  if (g_wake[1] >= 0) {
    char b = 1;
    ssize_t n = write(g_wake[1], &b, 1);
    (void)n;
  }
}

void on_fatal(int sig) {
  restore_terminal_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_stop(int sig) {
  if (g_stop.exchange(true)) {
    on_fatal(sig);
    return;
  }
  wake_from_handler();
}

void on_interrupt(int) {
  g_interrupts.fetch_add(1);
  wake_from_handler();
}

void on_resize(int) {
  g_resize = true;
  wake_from_handler();
}

void set_handler(int sig, void (*fn)(int));

// Stopped from outside: the terminal goes back to the shell first; when
// the program is continued it takes the terminal again.
void on_stop_request(int sig) {
  KeepErrno keep;
  restore_terminal_now();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);  // stops here until continued
  set_handler(sig, on_stop_request);
  g_continued = true;
  wake_from_handler();
}

void on_continue(int) {
  g_continued = true;
  wake_from_handler();
}

bool at_default(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

void set_handler(int sig, void (*fn)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_console_signals() {
  if (g_installed.exchange(true)) return;
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  set_handler(SIGTERM, on_stop);
  set_handler(SIGHUP, on_stop);
  set_handler(SIGINT, on_interrupt);
  set_handler(SIGWINCH, on_resize);
  set_handler(SIGTSTP, on_stop_request);
  set_handler(SIGCONT, on_continue);
  for (int sig : kFatal) set_handler(sig, on_fatal);
  // Every other signal that would end the program gives the terminal back
  // first; one the program already ignores or handles is left alone.
  for (int sig : kEnding)
    if (at_default(sig)) set_handler(sig, on_fatal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (at_default(sig)) set_handler(sig, on_fatal);
  // A write to a closed pipe or socket answers an error instead.
  if (at_default(SIGPIPE)) signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return g_stop.load(); }

void request_stop() {
  g_stop = true;
  console_wake();
}

int interrupt_count() { return g_interrupts.load(); }

bool take_resize_request() { return g_resize.exchange(false); }

bool take_continue_request() { return g_continued.exchange(false); }

int console_wake_fd() { return g_wake[0]; }

void console_wake() { wake_from_handler(); }

void drain_console_wake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

void set_terminal_reset(int out_fd, std::string_view reset, int tty_fd, const termios* tio) {
  g_reset_fd = -1;
  g_tty_fd = -1;
  std::size_t n = std::min(reset.size(), sizeof g_reset);
  if (n != 0) std::memcpy(g_reset, reset.data(), n);
  g_reset_len = static_cast<sig_atomic_t>(n);
  if (tio != nullptr && tty_fd >= 0) {
    g_tio = *tio;
    g_tty_fd = tty_fd;
  }
  g_reset_fd = out_fd;
}

}  // namespace platform
