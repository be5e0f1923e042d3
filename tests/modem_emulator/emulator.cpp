// The modem emulator program: a Modem on a pseudo-terminal whose slave
// path is published as a symbolic link, driven by a control FIFO, with a
// scripted caller (or this program's stdin/stdout) at the far end.
#include "tests/modem_emulator/emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/caller_script/caller_script.h"
#include "tests/caller_script/fixture_io.h"
#include "tests/modem_emulator/modem.h"

namespace modem {
namespace {

// Set by the signal handler, by "quit" and when a new terminal cannot be made; the main loop tests
// it once a pass.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

const char kUsage[] =
    "usage: modem_emulator --link PATH [--control FIFO] [--log FILE] [--capture FILE]\n"
    "                      [--script FILE] [--connect TEXT] [--connect-numeric CODE]\n"
    "                      [--rings N] [--ring-interval MS] [--answer-delay MS]\n"
    "                      [--escape-guard MS] [--quiet]\n";

struct Args {
  std::string link, control, log, capture, script;
  Options modem;
  int rings = 3;
  bool quiet = false;  // the caller's side is not written to stdout
};

// Options come in pairs of name and value, except --quiet, which stands alone. On false, err holds
// the text to print.
bool parse_args(int argc, char** argv, Args& a, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--quiet") {
      a.quiet = true;
      continue;
    }
    if (i + 1 >= argc) {
      err = "missing value after " + k;
      return false;
    }
    std::string v = argv[++i];
    // stoi and stol throw on text that is no number or is out of range, which the catch turns into
    // a message. The escape guard is given in ms and kept in units of 20 ms: 1000 becomes 50.
    try {
      if (k == "--link") a.link = v;
      else if (k == "--control") a.control = v;
      else if (k == "--log") a.log = v;
      else if (k == "--capture") a.capture = v;
      else if (k == "--script") a.script = v;
      else if (k == "--connect") a.modem.connect = v;
      else if (k == "--connect-numeric") a.modem.connect_numeric = v;
      else if (k == "--rings") a.rings = std::stoi(v);
      else if (k == "--ring-interval") a.modem.ring_interval_ms = std::stol(v);
      else if (k == "--answer-delay") a.modem.answer_delay_ms = std::stol(v);
      else if (k == "--escape-guard") a.modem.s12 = static_cast<int>(std::stol(v) / 20);
      else {
        err = "unknown option " + k;
        return false;
      }
    } catch (...) {
      err = "bad number after " + k + ": " + v;
      return false;
    }
  }
  if (a.link.empty()) err = "--link is required";
  return err.empty();
}

using fixture::now_ms;
using fixture::write_all;

// Joins the modem to the terminal, the control FIFO and the caller, and owns the descriptors and
// log files. The callbacks capture this, so an Emulator must stay where it was built.
class Emulator {
 public:
  // args_ is declared first because modem_ is built from it. The callbacks name members that are
  // built later, which works because Modem's constructor calls none of them.
  explicit Emulator(Args a)
      : args_(std::move(a)),
        modem_(args_.modem, Io{[this](std::string_view b) { to_line(b); },
                               [this](std::string_view b) { to_caller(b); },
                               [this](std::string_view t) { log(t); },
                               [this] { call_started(); },
                               [this] { if (have_script_) script_.call_ended(script_act_); }}),
        script_act_{[this](std::string_view b) { modem_.from_caller(b); },
                    [this] {
                      // The modem hangs up first, so that its NO CARRIER is written while the old
                      // terminal still exists. Closing that terminal then shows the supervisor a
                      // lost line, and a new one takes its place under the same link.
                      modem_.remote_hang_up();
                      drop_terminal();
                      if (!make_terminal()) g_stop = true;
                    },
                    [this](std::string_view t) { log(t); }} {}

  int run();

 private:
  bool make_terminal();
  void drop_terminal();
  // Without a terminal the bytes are dropped.
  void to_line(std::string_view b) { if (master_ >= 0) write_all(master_, b); }
  void to_caller(std::string_view b);
  void log(std::string_view t);
  void call_started();
  void control_line(const std::string& line);
  void read_line_side();
  void read_control();
  void read_stdin();
  void check_line_open();
  void run_script();

  Args args_;
  Modem modem_;
  fixture::ScriptActions script_act_;
  fixture::CallerScript script_;
  bool have_script_ = false;
  int master_ = -1, control_ = -1;
  bool line_open_ = false, stdin_open_ = true;
  std::string control_buf_;
  FILE* log_ = nullptr;
  FILE* capture_ = nullptr;
};

// Flushed after every line, so that a test can follow the log while the program runs.
void Emulator::log(std::string_view t) {
  if (!log_) return;
  std::fwrite(t.data(), 1, t.size(), log_);
  std::fputc('\n', log_);
  std::fflush(log_);
}

// The capture file gets all that the caller receives, with or without a script and even under
// --quiet. With a script nothing goes to stdout.
void Emulator::to_caller(std::string_view b) {
  if (capture_) {
    std::fwrite(b.data(), 1, b.size(), capture_);
    std::fflush(capture_);
  }
  if (have_script_) script_.received(b);
  else if (!args_.quiet) write_all(STDOUT_FILENO, b);
}

void Emulator::call_started() {
  if (have_script_) script_.start();
}

// Opens a new terminal and points the link at it. An old one has to be dropped first, as master_
// is overwritten here.
bool Emulator::make_terminal() {
  int slave = -1;
  char name[256];
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "modem_emulator: no pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  // Raw mode keeps the terminal from echoing or translating bytes, so echo and line ends are the
  // modem's own. The master is made non-blocking because read_line_side reads until nothing is
  // left.
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  ::close(slave);  // the supervisor's open and close of it are DTR up and down
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The link is made under a second name and renamed over the old one, since symlink fails on an
  // existing name. The rename replaces it in one step, so someone opening the path finds either
  // the old or the new terminal.
  std::string tmp = args_.link + ".new";
  ::unlink(tmp.c_str());
  if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), args_.link.c_str()) != 0) {
    std::fprintf(stderr, "modem_emulator: cannot link %s: %s\n", args_.link.c_str(),
                 std::strerror(errno));
    return false;
  }
  line_open_ = false;
  log(std::string("* terminal ") + name);
  return true;
}

// Clearing line_open_ here keeps the next check from reporting a drop of DTR for a terminal that
// was taken away on purpose.
void Emulator::drop_terminal() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  line_open_ = false;
}

// Finds out whether someone holds the slave side open: the master shows POLLHUP while no one does.
// Only a change is acted on, so one close gives one dropped DTR.
void Emulator::check_line_open() {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return;
  bool open = !(p.revents & POLLHUP);
  if (open == line_open_) return;
  // What the line wrote just before it closed is still in the terminal:
  // it reaches the caller before the call ends.
  if (!open) read_line_side();
  line_open_ = open;
  log(open ? "* line opened" : "* line closed");
  if (!open) modem_.dtr_dropped();
}

// Reads until the terminal is empty; each piece gets its own time, which the escape guard depends
// on.
void Emulator::read_line_side() {
  char buf[512];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      modem_.from_line(std::string_view(buf, static_cast<std::size_t>(n)), now_ms());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN, or EIO while no one holds the line open
  }
}

// Runs one command, split at its first space: "ring 5" rings five times, and "ring" alone uses the
// --rings value.
void Emulator::control_line(const std::string& line) {
  auto sp = line.find(' ');
  std::string word = line.substr(0, sp);
  std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
  log("# " + line);
  if (word == "ring") {
    modem_.ring(rest.empty() ? args_.rings : std::atoi(rest.c_str()), now_ms());
  } else if (word == "hangup") {
    modem_.remote_hang_up();
    drop_terminal();
    if (!make_terminal()) g_stop = true;
  } else if (word == "connect") {
    // The empty second argument leaves the numeric code as it was.
    modem_.set_connect(fixture::unescape(rest), "");
  } else if (word == "connect-numeric") {
    modem_.set_connect(args_.modem.connect, rest);
  } else if (word == "send") {
    modem_.from_caller(fixture::unescape(rest));
  } else if (word == "quit") {
    g_stop = true;
  } else {
    log("! unknown control: " + line);
  }
}

// Bytes stay in control_buf_ until their line end arrives, so "ri" followed by "ng 2\n" still
// makes one command.
void Emulator::read_control() {
  char buf[512];
  ssize_t n;
  while ((n = ::read(control_, buf, sizeof buf)) > 0) control_buf_.append(buf, static_cast<std::size_t>(n));
  std::size_t nl;
  while ((nl = control_buf_.find('\n')) != std::string::npos) {
    std::string line = control_buf_.substr(0, nl);
    control_buf_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) control_line(line);
  }
}

// Reads once for each poll event, because stdin may block. At its end it leaves the poll set;
// otherwise poll would return at once on every pass.
void Emulator::read_stdin() {
  char buf[512];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) modem_.from_caller(std::string_view(buf, static_cast<std::size_t>(n)));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN)) stdin_open_ = false;
}

void Emulator::run_script() {
  if (have_script_) script_.tick(now_ms(), script_act_);
}

// Sets everything up, then loops until told to stop. The terminal comes after the log, script and
// FIFO, so once the link is there the FIFO can be written to. A failed setup step returns 2.
int Emulator::run() {
  if (!args_.log.empty() && !(log_ = std::fopen(args_.log.c_str(), "a"))) {
    std::fprintf(stderr, "modem_emulator: cannot write %s\n", args_.log.c_str());
    return 2;
  }
  if (!args_.capture.empty() && !(capture_ = std::fopen(args_.capture.c_str(), "ab"))) {
    std::fprintf(stderr, "modem_emulator: cannot write %s\n", args_.capture.c_str());
    return 2;
  }
  if (!args_.script.empty()) {
    std::string err;
    if (!fixture::CallerScript::load(args_.script, script_, err)) {
      std::fprintf(stderr, "modem_emulator: %s\n", err.c_str());
      return 2;
    }
    have_script_ = true;
  }
  if (!args_.control.empty()) {
    // A path that already exists is used as it is; only a missing one is made.
    struct stat st{};
    if (::stat(args_.control.c_str(), &st) != 0 && ::mkfifo(args_.control.c_str(), 0600) != 0) {
      std::fprintf(stderr, "modem_emulator: cannot make %s\n", args_.control.c_str());
      return 2;
    }
    // Opening for reading and writing keeps a writer on the FIFO at all times, so the end of one
    // "echo" into it does not read as end of file. O_NONBLOCK lets the loop in read_control end.
    control_ = ::open(args_.control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (control_ < 0) {
      std::fprintf(stderr, "modem_emulator: cannot open %s\n", args_.control.c_str());
      return 2;
    }
  }
  if (!make_terminal()) return 2;
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  while (!g_stop) {
    check_line_open();
    // Built anew on each pass, because a hangup replaces master_ and the other sources come and
    // go.
    std::vector<pollfd> fds;
    // A closed line is left out, since its lasting POLLHUP would make poll return at once and the
    // loop spin.
    if (line_open_) fds.push_back({master_, POLLIN, 0});
    if (control_ >= 0) fds.push_back({control_, POLLIN, 0});
    if (!have_script_ && !args_.quiet && stdin_open_) fds.push_back({STDIN_FILENO, POLLIN, 0});
    long t = now_ms();
    long wait = 100;  // the stop flag is looked at this often
    if (!line_open_) wait = 20;  // a closed line shows no event: look again soon
    // The nearest deadline shortens the wait: 35 ms due gives a wait of 35, 0 gives no wait, and
    // -1 changes nothing.
    for (long due : {modem_.next_due(t), have_script_ ? script_.next_due(t) : -1L})
      if (due >= 0 && due < wait) wait = due;
    int r = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
    // A signal only interrupts the wait; revents are then still 0, so the pass goes on to the
    // ticks and the stop flag is tested.
    if (r < 0 && errno != EINTR) break;
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == master_) read_line_side();
      else if (p.fd == control_) read_control();
      else if (p.fd == STDIN_FILENO) read_stdin();
    }
    // The modem goes first, so a script started by a call that comes up here gets its first tick
    // in the same pass.
    modem_.tick(now_ms());
    run_script();
  }
  log("* stopped");
  ::unlink(args_.link.c_str());
  drop_terminal();
  if (log_) std::fclose(log_);
  if (capture_) std::fclose(capture_);
  return script_.exit_code();
}

}  // namespace

int run_emulator(int argc, char** argv) {
  Args args;
  std::string err;
  if (!parse_args(argc, argv, args, err)) {
    std::fprintf(stderr, "modem_emulator: %s\n%s", err.c_str(), kUsage);
    return 2;
  }
  Emulator emu(std::move(args));
  return emu.run();
}

}  // namespace modem
