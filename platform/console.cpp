// The console: one cell buffer per process, drawn to the terminal and
// fed by the program's standard output and error while it is open.
#include "platform/console.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/console_draw.h"
#include "platform/console_signals.h"

namespace platform {

namespace {

// A lone ESC waits this long for the rest of a key sequence.
constexpr int kEscapeWaitMs = 40;

// All state of the console, shared by the calling threads and the drainer and guarded by mu.
// Functions ending in _locked expect the caller to hold it.
struct Console {
  std::mutex mu;
  ScreenModel screen;
  CursorType type;
  std::uint8_t border = 0;
  int beeps = 0;
  bool open = false;
  // The process that opened the console; close_console does nothing in any other, such as a forked
  // child.
  pid_t owner = 0;
  ConsoleOptions opts;
  // Drawing.
  bool terminal = false;
  bool utf8 = true;
  int draw_fd = -1;
  TerminalView view;
  // Lent to another program (console_lend): still on our alternate screen.
  bool lent = false;
  // Raw mode.
  bool raw = false;
  // The settings found before raw mode, put back on closing; raw_tio is kept to enter raw mode
  // again after a stop and continue.
  termios saved_tio{};
  termios raw_tio{};
  // Capture of standard output and error.
  int saved_out = -1, saved_err = -1;
  int cap_rd = -1;
  // A byte written here ends drain_loop, which otherwise waits without limit.
  int stop_pipe[2] = {-1, -1};
  std::thread drainer;
  // Keyboard.
  int key_fd = -1;
  bool input_ended = false;  // the keyboard's input reached its end
  // Bytes read but not yet decoded, perhaps the start of a key sequence; key_bytes_since tells how
  // long they have waited.
  std::string key_bytes;
  std::chrono::steady_clock::time_point key_bytes_since;
  std::deque<KeyInfo> keys;
};

Console& con() {
  static Console* c = new Console;  // never destroyed: used from atexit
  return *c;
}

// Goes on after short writes and interrupts, and gives up silently on any other error. A negative
// descriptor writes nothing.
void write_all(int fd, std::string_view data) {
  while (!data.empty() && fd >= 0) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Sets the caller's variable to -1, so a second call cannot close a descriptor number that has
// been reused since.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    // The first variable that is set and not empty decides alone: LC_ALL=C gives false even when
    // LANG names UTF-8.
    if (v == nullptr || *v == 0) continue;
    std::string s(v);
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

// Adds every bell to the count, with or without a terminal, but sounds a batch as a single one.
void ring_bells_locked(Console& c, int bells) {
  c.beeps += bells;
  if (bells > 0 && c.terminal) write_all(c.draw_fd, "\a");
}

void feed_locked(Console& c, std::string_view bytes) {
  c.screen.write_tty(bytes);
  ring_bells_locked(c, c.screen.take_bells());
  // Echo is for running without a terminal; with one, draw_locked shows the text instead.
  if (c.terminal || !c.opts.echo_headless) return;
  if (!c.utf8) {
    write_all(c.saved_out, bytes);
    return;
  }
  std::string shown;  // the code page's characters as a UTF-8 reader expects them
  for (char ch : bytes) {
    if (static_cast<unsigned char>(ch) < 0x80) shown.push_back(ch);
    else shown += cp437_to_utf8(static_cast<std::uint8_t>(ch));
  }
  write_all(c.saved_out, shown);
}

// Reads until the pipe is empty. This relies on start_capture having made the read end
// non-blocking; otherwise the last read would hang with the lock held.
void take_captured_locked(Console& c) {
  if (c.cap_rd < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(c.cap_rd, buf, sizeof buf);
    if (n > 0) {
      feed_locked(c, std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// The terminal's size into the view (unknown when it cannot be had).
void read_terminal_size(Console& c) {
  winsize ws{};
  bool known = ioctl(c.draw_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
  c.view.term_rows = known ? ws.ws_row : 0;
  c.view.term_cols = known ? ws.ws_col : 0;
}

void draw_locked(Console& c) {
  if (!c.terminal || !c.open) return;
  // The size is asked for again only on request, and before rendering, so that the changes are
  // worked out for the new size.
  if (take_resize_request()) {
    c.view.valid = false;
    read_terminal_size(c);
  }
  if (take_continue_request()) {
    // The shell may have changed the terminal's settings while the program was stopped, so raw
    // mode is set again.
    if (c.raw) tcsetattr(STDIN_FILENO, TCSANOW, &c.raw_tio);
    c.view = TerminalView{};  // the shell may have drawn over us
    read_terminal_size(c);
  }
  write_all(c.draw_fd, render_changes(c.screen, c.type, c.view, c.utf8));
}

// Holds the console for one operation: what the program wrote to its
// standard streams is taken in first, and the result drawn afterwards.
class Op {
 public:
  // Flushes before locking: a write into a full capture pipe waits for the drainer, which needs
  // this same lock to empty it. The mutex is not recursive, so a thread must not make a second Op
  // while it holds one.
  Op() {
    std::fflush(stdout);
    std::fflush(stderr);
    lock_ = std::unique_lock<std::mutex>(con().mu);
    take_captured_locked(con());
  }
  // The body runs before lock_ is destroyed, so drawing still happens under the lock. A caller's
  // return value has been computed by then.
  ~Op() { draw_locked(con()); }
  Op(const Op&) = delete;
  Op& operator=(const Op&) = delete;
  Console& c() { return con(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Body of the drainer thread, which shows captured output even while the program makes no console
// call. It takes the descriptors as arguments so that it can poll without the lock.
void drain_loop(int cap_rd, int stop_rd) {
  for (;;) {
    pollfd fds[2] = {{cap_rd, POLLIN, 0}, {stop_rd, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Stopping comes before reading; what is still in the pipe is left to stop_capture.
    if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP))) return;
    std::lock_guard lock(con().mu);
    take_captured_locked(con());
    draw_locked(con());
    if (fds[0].revents & POLLHUP) return;
  }
}

// Sends standard output and error into a pipe read by the drainer. If a pipe cannot be made,
// cap_rd stays -1 and the console runs without capture.
void start_capture(Console& c) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  if (pipe2(c.stop_pipe, O_CLOEXEC) != 0) {
    close(p[0]);
    close(p[1]);
    return;
  }
  // Copies of the original streams, numbered 3 or higher to keep clear of the standard ones, and
  // closed on exec so that started programs do not inherit them.
  c.saved_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  c.saved_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  dup2(p[1], STDOUT_FILENO);
  dup2(p[1], STDERR_FILENO);
  // Descriptors 1 and 2 now hold the write end, so the extra one is not needed.
  close(p[1]);
  c.cap_rd = p[0];
  // Unbuffered, so that standard output and error reach the screen in
  // the order they were written.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  c.drainer = std::thread(drain_loop, c.cap_rd, c.stop_pipe[0]);
}

void stop_capture(Console& c, std::unique_lock<std::mutex>& lock) {
  if (c.cap_rd < 0) return;
  write_all(c.stop_pipe[1], "x");
  // The drainer may be waiting for this mutex, so joining it with the lock held would deadlock.
  lock.unlock();
  if (c.drainer.joinable()) c.drainer.join();
  lock.lock();
  // Output written after the drainer's last read is still in the pipe and must be taken in before
  // the read end closes.
  take_captured_locked(c);
  draw_locked(c);
  dup2(c.saved_out, STDOUT_FILENO);
  dup2(c.saved_err, STDERR_FILENO);
  std::setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  // saved_out stays open here, because draw_fd may be the same descriptor; close_console closes it
  // after its last write to the terminal.
  close_fd(c.saved_err);
  close_fd(c.cap_rd);
  close_fd(c.stop_pipe[0]);
  close_fd(c.stop_pipe[1]);
}

void enter_raw_mode(Console& c) {
  if (tcgetattr(STDIN_FILENO, &c.saved_tio) != 0) return;
  termios t = c.saved_tio;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Without ISIG, Ctrl-C and Ctrl-Z arrive as bytes instead of raising signals; without ICANON,
  // bytes come at once and not line by line.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) c.raw = true;
  c.raw_tio = t;
}

void close_at_exit() { console_close(); }

// Reads what the keyboard has ready, without waiting, and decodes it.
void fill_keys_locked(Console& c) {
  if (c.key_fd >= 0) {
    pollfd p{c.key_fd, POLLIN, 0};
    // A zero timeout only asks whether input is ready, so the read below does not block while the
    // lock is held.
    while (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
      char buf[256];
      ssize_t n = read(c.key_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        c.key_fd = -1;  // input has ended
        c.input_ended = true;
        break;
      }
      if (c.key_bytes.empty()) c.key_bytes_since = std::chrono::steady_clock::now();
      c.key_bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  if (c.key_bytes.empty()) return;
  // Tells decode_keys to stop waiting for more bytes: input has ended, or the oldest have waited
  // over 40 ms. An ESC followed by the rest after 10 ms can still be one key; alone after 41 ms it
  // stands for itself.
  bool stale = c.key_fd < 0 || std::chrono::steady_clock::now() - c.key_bytes_since >
                                   std::chrono::milliseconds(kEscapeWaitMs);
  std::vector<KeyInfo> got;
  decode_keys(c.key_bytes, got, stale);
  c.keys.insert(c.keys.end(), got.begin(), got.end());
  // The bytes left over begin a later sequence, so their wait starts afresh.
  if (!c.key_bytes.empty() && !got.empty()) c.key_bytes_since = std::chrono::steady_clock::now();
}

// Waits for keyboard input or a wake-up, at most timeout_ms (-1: no limit).
void wait_input(int key_fd, bool partial, int timeout_ms) {
  // No new byte may come to wake the poll, so with a partial sequence it must return in time to
  // find it stale. A timeout of 500 becomes 40; one of 20 stays.
  if (partial && (timeout_ms < 0 || timeout_ms > kEscapeWaitMs)) timeout_ms = kEscapeWaitMs;
  pollfd fds[2];
  int n = 0;
  if (key_fd >= 0) fds[n++] = {key_fd, POLLIN, 0};
  if (console_wake_fd() >= 0) fds[n++] = {console_wake_fd(), POLLIN, 0};
  if (n == 0 && timeout_ms < 0) timeout_ms = 100;  // nothing to wait on: stay responsive
  if (poll(fds, static_cast<nfds_t>(n), timeout_ms) > 0) drain_console_wake();
}

}  // namespace

void console_open(const ConsoleOptions& opts) {
  // Text buffered so far belongs to the original output, so it goes out before capture replaces
  // the streams.
  std::fflush(stdout);
  std::fflush(stderr);
  static std::once_flag at_exit_once;
  std::call_once(at_exit_once, [] { std::atexit(close_at_exit); });
  install_console_signals();
  Console& c = con();
  std::unique_lock lock(c.mu);
  if (c.open) return;
  c.opts = opts;
  // A console reopened at the same size keeps its screen contents.
  if (c.screen.rows() != opts.rows || c.screen.cols() != opts.cols)
    c.screen = ScreenModel(opts.rows, opts.cols);
  c.owner = getpid();
  // Asked before start_capture, after which standard output is a pipe and no longer a terminal.
  c.terminal = opts.use_terminal && isatty(STDOUT_FILENO);
  c.utf8 = locale_is_utf8();
  if (opts.capture_std) start_capture(c);
  // Drawing needs the original output: written to descriptor 1 during capture, it would come back
  // as program text.
  if (c.terminal) c.draw_fd = c.saved_out >= 0 ? c.saved_out : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (opts.read_stdin) {
    bool tty_in = isatty(STDIN_FILENO);
    if (tty_in && c.terminal) enter_raw_mode(c);
    // Redirected input is read as it is. A keyboard is read only when the console also draws on
    // the terminal; otherwise it is left alone.
    if (!tty_in || c.terminal) c.key_fd = STDIN_FILENO;
    c.input_ended = false;
  }
  // Registered before the alternate screen is entered, so a fatal signal from then on can undo it.
  set_terminal_reset(c.terminal ? c.draw_fd : -1, terminal_reset_sequence(c.screen.rows()),
                     c.raw ? STDIN_FILENO : -1, c.raw ? &c.saved_tio : nullptr);
  c.view = TerminalView{};
  if (c.terminal) {
    // Drawn on the alternate screen, so the shell's screen comes back.
    write_all(c.draw_fd, ENTER_ALTERNATE_SCREEN);
    read_terminal_size(c);
  }
  c.lent = false;
  c.open = true;
  draw_locked(c);
}

namespace {

// Gives the terminal and the standard streams back; when lending, the
// terminal stays on our alternate screen and a fatal signal still puts
// back the settings it had before console_open.
void close_console(bool lend) {
  std::fflush(stdout);
  std::fflush(stderr);
  Console& c = con();
  std::unique_lock lock(c.mu);
  // A forked child inherits the atexit handler and must not reset the terminal its parent is still
  // using. Before any console_open the owner is 0, so this returns then too.
  if (c.owner != getpid()) return;
  if (!c.open) {
    // Closing or lending again does nothing; only a close after a lend goes on, to leave the
    // alternate screen.
    if (lend || !c.lent) return;
    // Ended while lent: the terminal back from whoever had it.
    set_terminal_reset(-1, {}, -1, nullptr);
    write_all(STDOUT_FILENO, terminal_reset_sequence(c.screen.rows()));
    if (isatty(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &c.saved_tio);
    c.lent = false;
    return;
  }
  // Last output is taken in and drawn while open and terminal are still set, since draw_locked
  // does nothing without them.
  take_captured_locked(c);
  draw_locked(c);
  stop_capture(c, lock);
  set_terminal_reset(-1, {}, -1, nullptr);
  bool had_raw = c.raw;
  if (c.terminal && !lend) write_all(c.draw_fd, terminal_reset_sequence(c.screen.rows()));
  if (c.raw) tcsetattr(STDIN_FILENO, TCSANOW, &c.saved_tio);
  c.raw = false;
  if (c.terminal && lend) {
    // Hands over plain attributes, a visible cursor and the default cursor shape, without leaving
    // the alternate screen.
    write_all(c.draw_fd, "\x1b[0m\x1b[?25h\x1b[0 q");
    // Names standard output, not draw_fd, which is closed below; stop_capture has already put the
    // original stream back.
    set_terminal_reset(STDOUT_FILENO, terminal_reset_sequence(c.screen.rows()),
                       had_raw ? STDIN_FILENO : -1, had_raw ? &c.saved_tio : nullptr);
    c.lent = true;
  }
  // With capture on, draw_fd is saved_out itself, which is closed just once, two lines down.
  if (c.draw_fd >= 0 && c.draw_fd != c.saved_out) close(c.draw_fd);
  c.draw_fd = -1;
  close_fd(c.saved_out);
  c.terminal = false;
  c.key_fd = -1;
  c.open = false;
}

}  // namespace

void console_close() { close_console(false); }

void console_lend() { close_console(true); }

bool console_is_open() {
  std::lock_guard lock(con().mu);
  return con().open;
}

bool console_has_terminal() {
  std::lock_guard lock(con().mu);
  return con().terminal;
}

bool console_terminal_size(int& rows, int& cols) {
  Op op;  // takes a pending resize in
  rows = op.c().view.term_rows;
  cols = op.c().view.term_cols;
  return op.c().terminal && rows > 0;
}

// The constructor takes in pending output and the destructor draws it, so an empty operation is a
// full flush.
void console_flush() { Op op; }

void vio_get_mode(int& rows, int& cols) {
  std::lock_guard lock(con().mu);
  rows = con().screen.rows();
  cols = con().screen.cols();
}

void vio_get_cur_pos(int& row, int& col) {
  Op op;
  row = op.c().screen.cursor_row();
  col = op.c().screen.cursor_col();
}

// Positions count from 0. One outside the screen is refused and the cursor stays where it was.
rc_t vio_set_cur_pos(int row, int col) {
  Op op;
  ScreenModel& s = op.c().screen;
  if (row < 0 || row >= s.rows() || col < 0 || col >= s.cols()) return ERROR_INVALID_PARAMETER;
  s.set_cursor(row, col);
  return NO_ERROR;
}

void vio_get_cur_type(CursorType& type) {
  std::lock_guard lock(con().mu);
  type = con().type;
}

void vio_set_cur_type(const CursorType& type) {
  Op op;
  op.c().type = type;
}

// Text printed earlier is taken in by Op first, so both kinds of output keep their order. Unlike
// captured text, these bytes are not echoed when there is no terminal.
void vio_wrt_tty(std::string_view bytes) {
  Op op;
  op.c().screen.write_tty(bytes);
  ring_bells_locked(op.c(), op.c().screen.take_bells());
}

// Cells are counted along the rows, so a run wraps and stops at the end of the screen. With 80
// columns, 4 cells from row 1, column 78 fill indexes 158 to 161: two there, two at the start of
// row 2. Positions before the first cell use up the count without being written.
void vio_wrt_n_cell(Cell cell, int count, int row, int col) {
  Op op;
  ScreenModel& s = op.c().screen;
  for (int i = row * s.cols() + col, end = s.rows() * s.cols(); count > 0 && i < end; --count, ++i)
    if (i >= 0) s.set_cell(i / s.cols(), i % s.cols(), cell);
}

// Wraps and clips like vio_wrt_n_cell, and leaves the cursor alone.
void vio_wrt_char_str_att(std::string_view text, int row, int col, std::uint8_t attr) {
  Op op;
  ScreenModel& s = op.c().screen;
  int i = row * s.cols() + col;
  for (char ch : text) {
    if (i >= s.rows() * s.cols()) break;
    if (i >= 0) s.set_cell(i / s.cols(), i % s.cols(), Cell{static_cast<std::uint8_t>(ch), attr});
    ++i;
  }
}

Cell vio_read_cell(int row, int col) {
  Op op;
  return op.c().screen.cell(row, col);
}

// Gives fewer than count cells when the run passes the end of the screen.
std::vector<Cell> vio_read_cell_str(int row, int col, int count) {
  Op op;
  ScreenModel& s = op.c().screen;
  std::vector<Cell> out;
  for (int i = row * s.cols() + col, end = s.rows() * s.cols(); count > 0 && i < end; --count, ++i)
    if (i >= 0) out.push_back(s.cell(i / s.cols(), i % s.cols()));
  return out;
}

void vio_scroll_up(int top, int left, int bottom, int right, int lines, Cell fill) {
  Op op;
  op.c().screen.scroll_up(top, left, bottom, right, lines, fill);
}

void vio_scroll_dn(int top, int left, int bottom, int right, int lines, Cell fill) {
  Op op;
  op.c().screen.scroll_down(top, left, bottom, right, lines, fill);
}

// Only stored, for vio_border to return; the drawing step is not given it.
void vio_set_border(std::uint8_t colour) {
  std::lock_guard lock(con().mu);
  con().border = colour;
}

std::uint8_t vio_border() {
  std::lock_guard lock(con().mu);
  return con().border;
}

// Frequency and duration are ignored: a call is one bell.
void dos_beep(int, int) {
  Op op;
  ring_bells_locked(op.c(), 1);
}

// Goes through Op so that bells still in the capture pipe are counted as well.
int console_beeps() {
  Op op;
  return op.c().beeps;
}

ScreenModel console_snapshot() {
  Op op;
  return op.c().screen;
}

std::string console_row_text(int row) {
  Op op;
  return op.c().screen.row_text(row);
}

// Does not wait, and leaves the key queued for the next kbd_char_in.
bool kbd_peek(KeyInfo& key) {
  std::lock_guard lock(con().mu);
  fill_keys_locked(con());
  if (con().keys.empty()) return false;
  key = con().keys.front();
  return true;
}

// Returns true once a key is queued, without removing it. A queued key wins over a stop request,
// because the queue is looked at first.
bool kbd_wait(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int key_fd;
    bool partial;
    {
      std::lock_guard lock(con().mu);
      fill_keys_locked(con());
      if (!con().keys.empty()) return true;
      key_fd = con().key_fd;
      partial = !con().key_bytes.empty();
    }
    if (stop_requested()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (timeout_ms >= 0 && left <= 0) return false;
    // Waits without the lock, so that kbd_push and the drainer can work meanwhile. Waking proves
    // nothing, so the loop looks again with the time that is left.
    wait_input(key_fd, partial, timeout_ms < 0 ? -1 : static_cast<int>(left));
  }
}

bool kbd_input_ended() {
  std::lock_guard lock(con().mu);
  fill_keys_locked(con());
  // Stays false until the keys read before the end have been taken, so none are lost.
  return con().input_ended && con().keys.empty() && con().key_bytes.empty();
}

bool kbd_char_in(KeyInfo& key, bool wait) {
  for (;;) {
    {
      std::lock_guard lock(con().mu);
      fill_keys_locked(con());
      if (!con().keys.empty()) {
        key = con().keys.front();
        con().keys.pop_front();
        return true;
      }
      if (!wait) return false;
      // No keyboard, no bytes left to decode and no wake-up descriptor: waiting could bring
      // nothing.
      if (con().key_fd < 0 && con().key_bytes.empty() && console_wake_fd() < 0) return false;
    }
    if (stop_requested()) return false;
    // Another thread may take the key between this wait and the lock, so the loop looks again.
    if (!kbd_wait(-1)) return false;
  }
}

void kbd_push(KeyInfo key) {
  {
    std::lock_guard lock(con().mu);
    con().keys.push_back(key);
  }
  // Wakes waiters only after the lock is released, as they need it to see the key.
  console_wake();
}

void kbd_push_bytes(std::string_view bytes) {
  {
    std::lock_guard lock(con().mu);
    std::vector<KeyInfo> got;
    std::string b(bytes);
    // Decoded in a buffer of its own, so pushed bytes do not mix with a half-read key sequence,
    // and as final, so a trailing ESC does not wait for more.
    decode_keys(b, got, true);
    con().keys.insert(con().keys.end(), got.begin(), got.end());
  }
  console_wake();
}

}  // namespace platform
