/*
 * Plays the caller's side of a call over a named pipe, driven by a terminal or by a script. One
 * poll loop reads the pipe and the keyboard; what the system sends is split into text and control
 * sequences, which trigger the answer to the greeting, release held input or start a file
 * transfer. A transfer reads the pipe itself until it is done, then hands back whatever it read
 * beyond its end to be filtered like any other input. The closed flag is shared by the loop, the
 * sending side and a running transfer, so each of them can end the call.
 */
#include "tests/pipe_caller/caller.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console_screen.h"
#include "platform/npipe.h"
#include "tests/caller_script/caller_script.h"
#include "tests/caller_script/fixture_io.h"
#include "tests/pipe_caller/receive.h"
#include "tests/pipe_caller/send.h"

namespace pipecall {

// The state is kept between calls, so a sequence cut in two by a read is still recognised: 0xFF at
// the end of one piece and 0x01 at the start of the next make one read request. Results are added
// to OUT, which the owner clears by passing a new one.
void ControlFilter::feed(std::string_view bytes, Out& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    auto c = static_cast<unsigned char>(ch);
    // Only the first byte of the whole call can be the greeting. A later 0xFF opens a control
    // sequence.
    if (!started_) {
      started_ = true;
      if (c == 0xFF) {
        ++out.greetings;
        continue;
      }
    }
    if (after_ff_) {
      after_ff_ = false;
      if (c == 0x01) ++out.read_requests;
      else ++out.others;
      // What follows is the transfer's own data, where 0xFF may be an ordinary byte, so filtering
      // stops here and the remainder is handed over untouched.
      if (c == 0x02 || c == 0x03) {
        (c == 0x02 ? out.download : out.upload) = true;
        out.rest = std::string(bytes.substr(i + 1));
        return;
      }
      continue;
    }
    if (c == 0xFF) after_ff_ = true;
    else out.text += ch;
  }
}

namespace {

// The handler does no more than set this flag. The main loop sees it soon, since a signal
// interrupts poll and a poll lasts 100 ms at most.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

constexpr char kHotKey = 0x1D;  // Ctrl-]

const char kUsage[] =
    "usage: pipe_caller [--answer F|H|LETTER|none] [--answer-delay MS] [--wait MS]\n"
    "                   [--script FILE] [--log FILE] [--capture FILE] [--files DIR] [--send FILE] [--packet N] [--raw] [--quiet] PIPE\n"
    "PIPE is a pipe name (\\PIPE\\NODE1, under $TARN_RUNTIME) or a socket path.\n"
    "At a terminal, Ctrl-] ends the call.\n";

struct Args {
  std::string pipe, answer = "F", script, log, capture, files = ".", send;
  long answer_delay = 0, wait = 0;
  long packet = long(SEND_PACKET);  // data bytes a packet of an upload announces
  bool raw = false;    // pass bytes through, no CP437 conversion
  bool quiet = false;  // show nothing (tests)
  bool ignore_downloads = false;  // a caller that never answers a download (tests)
};

// Returns false with the reason in ERR. A word without leading dashes is the pipe; every option
// other than the plain switches takes the next word as its value, even one that starts with
// dashes.
bool parse_args(int argc, char** argv, Args& a, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--raw" || k == "--quiet") {
      (k == "--raw" ? a.raw : a.quiet) = true;
      continue;
    }
    if (k == "--ignore-downloads") {
      a.ignore_downloads = true;
      continue;
    }
    if (k.rfind("--", 0) != 0) {
      if (!a.pipe.empty()) {
        err = "more than one pipe named";
        return false;
      }
      a.pipe = k;
      continue;
    }
    if (i + 1 >= argc) {
      err = "missing value after " + k;
      return false;
    }
    std::string v = argv[++i];
    try {
      if (k == "--answer") a.answer = v;
      else if (k == "--answer-delay") a.answer_delay = std::stol(v);
      else if (k == "--wait") a.wait = std::stol(v);
      else if (k == "--script") a.script = v;
      else if (k == "--log") a.log = v;
      else if (k == "--capture") a.capture = v;
      else if (k == "--files") a.files = v;
      else if (k == "--send") a.send = v;
      else if (k == "--packet") a.packet = std::stol(v);
      else {
        err = "unknown option " + k;
        return false;
      }
    } catch (...) {
      err = "bad number after " + k + ": " + v;
      return false;
    }
  }
  // These checks run after all words are read, since options may come in any order; if several
  // fail, the last message is the one reported.
  if (a.pipe.empty()) err = "no pipe named";
  if (a.answer.empty()) err = "--answer needs a letter or none";
  if (a.packet < 1 || a.packet > 65535) err = "--packet needs 1 to 65535 bytes";
  return err.empty();
}

using fixture::now_ms;

// The terminal in raw mode for as long as the call lasts.
class RawTerminal {
 public:
  RawTerminal() {
    // Without a terminal on stdin on_ stays false, and the destructor then leaves the settings
    // alone.
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    // cfmakeraw switches output processing off; with it back on, a bare line feed still returns to
    // the first column.
    raw.c_oflag |= OPOST | ONLCR;
    on_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (on_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  [[nodiscard]] bool on() const { return on_; }

 private:
  termios saved_{};
  bool on_ = false;
};

void write_out(std::string_view s) { fixture::write_all(STDOUT_FILENO, s); }

// A transfer's answers each come in one step (the pipe is this program's
// alone); the main loop's reads as before afterwards.
class OneStepReads {
 public:
  explicit OneStepReads(platform::PipeConnection& p) : pipe_(p) { (void)pipe_.set_one_step_reads(true); }
  ~OneStepReads() { (void)pipe_.set_one_step_reads(false); }
  OneStepReads(const OneStepReads&) = delete;
  OneStepReads& operator=(const OneStepReads&) = delete;

 private:
  platform::PipeConnection& pipe_;
};

// The caller's line during a transfer: what came with the announcement
// first, then the pipe, read in large pieces.
class TransferLine {
 public:
  TransferLine(platform::PipeConnection& pipe, bool& closed, std::string rest)
      : pipe_(pipe), closed_(closed), rest_(std::move(rest)) {}
  // Gives the next byte as 0 to 255, -1 if none came within MS, or -2 once the pipe is closed. The
  // cast to unsigned keeps a 0xFF byte from looking like -1.
  int get(int ms) {
    if (at_ == rest_.size() && !fill(ms)) return closed_ ? -2 : -1;
    return static_cast<unsigned char>(rest_[at_++]);
  }
  // Waits only when nothing is buffered and may give fewer bytes than asked: with 10 left and N of
  // 100 it returns 10 at once. Failures are those of get().
  long get_some(unsigned char* out, std::size_t n, int ms) {
    if (at_ == rest_.size() && !fill(ms)) return closed_ ? -2 : -1;
    n = std::min(n, rest_.size() - at_);
    std::memcpy(out, rest_.data() + at_, n);
    at_ += n;
    return long(n);
  }
  // What is left over once the transfer is done.
  std::string rest() const { return rest_.substr(at_); }

 private:
  // Called only when the buffer is used up, because the new piece replaces the old. A read error
  // sets the caller's own closed flag through the reference, so the main loop ends too.
  bool fill(int ms) {
    if (closed_) return false;
    std::size_t got = 0;
    if (pipe_.read_within(buf_, sizeof buf_, got, ms) != platform::NO_ERROR) {
      closed_ = true;
      return false;
    }
    // No error and no bytes means the time ran out; the line is still open.
    if (got == 0) return false;
    rest_.assign(buf_, got);
    at_ = 0;
    return true;
  }

  platform::PipeConnection& pipe_;
  bool& closed_;
  std::string rest_;
  std::size_t at_ = 0;
  char buf_[4096];
};

class Caller {
 public:
  explicit Caller(Args a) : args_(std::move(a)) {}
  int run();

 private:
  void log(std::string_view t);
  bool open_pipe();
  void send(std::string_view b);
  void from_pipe(std::string_view bytes);
  void download(std::string rest);
  void upload(std::string rest);
  ReceiveLink line_link(TransferLine& line);
  void show(const std::string& text);
  void input(std::string_view b);
  bool hot_key_in(std::string_view b) const;

  Args args_;
  platform::PipeConnection pipe_;
  fixture::CallerScript script_;
  // asked_ remembers a read request that found nothing queued, so that the next input may go out
  // at once.
  bool have_script_ = false, greeted_ = false, answered_ = false, asked_ = false;
  bool h_client_ = false, closed_ = false, stdin_open_ = true, utf8_ = false;
  bool hung_up_ = false;  // the system's end closed the pipe
  // The time in milliseconds when the greeting is to be answered, or -1 when no answer is pending.
  long answer_at_ = -1;
  std::string queued_;
  ControlFilter filter_;
  FILE* log_ = nullptr;
  FILE* capture_ = nullptr;
};

void Caller::log(std::string_view t) {
  if (!log_) return;
  std::fwrite(t.data(), 1, t.size(), log_);
  std::fputc('\n', log_);
  std::fflush(log_);
}

bool Caller::open_pipe() {
  // With a wait of 0 the pipe is still tried once, as the deadline is checked only after a failed
  // attempt.
  const long until = now_ms() + args_.wait;
  for (;;) {
    platform::rc_t rc = platform::PipeConnection::open(args_.pipe, pipe_);
    if (rc == platform::NO_ERROR) return true;
    if (now_ms() >= until || g_stop) {
      std::fprintf(stderr, "pipe_caller: error %u opening pipe \"%s\"\n", rc, args_.pipe.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pipe is not there yet
  }
}

void Caller::send(std::string_view b) {
  if (closed_ || b.empty()) return;
  if (pipe_.write(b) != platform::NO_ERROR) {
    closed_ = true;
    hung_up_ = true;
    log("* closed (write)");
  }
}

// Caller input: an 'H' client holds it until the system asks.
void Caller::input(std::string_view b) {
  // One request lets one input through: after a request "a" is sent at once, while a following "b"
  // is queued until the next request. Until the answer has been sent h_client_ is false and input
  // goes straight out.
  if (!h_client_ || asked_) {
    send(b);
    asked_ = false;
  } else {
    queued_.append(b);
  }
}

void Caller::show(const std::string& text) {
  if (text.empty()) return;
  // The capture is written first, so it holds the text unconverted, also under a script or
  // --quiet.
  if (capture_) {
    std::fwrite(text.data(), 1, text.size(), capture_);
    std::fflush(capture_);
  }
  if (have_script_) {
    script_.received(text);
    return;
  }
  if (args_.quiet) return;
  if (!utf8_) {
    write_out(text);
    return;
  }
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // CP437 and UTF-8 agree below 0x80; only the upper half needs converting.
    if (u < 0x80) out += c;
    else out += platform::cp437_to_utf8(u);
  }
  write_out(out);
}

void Caller::from_pipe(std::string_view bytes) {
  ControlFilter::Out out;
  filter_.feed(bytes, out);
  if (out.greetings && !greeted_) {
    greeted_ = true;
    log("* greeting");
    // The answer is only scheduled here; the main loop sends it, so the delay does not hold up
    // reading.
    if (args_.answer != "none") answer_at_ = now_ms() + args_.answer_delay;
  }
  // Several requests may arrive in one piece. With "ab" queued and two requests, the first sends
  // "ab" and the second is remembered for the next input.
  for (int i = 0; i < out.read_requests; ++i) {
    log("* read request");
    if (!queued_.empty()) {
      send(std::exchange(queued_, {}));
      asked_ = false;
    } else {
      asked_ = true;
    }
  }
  if (out.others) log("* control sequence");
  // Filtering stops at an announcement, so this text came before it and must be shown before the
  // transfer starts.
  show(out.text);
  if (out.upload) upload(std::move(out.rest));
  else if (out.download && !args_.ignore_downloads) download(std::move(out.rest));
  else if (out.download) from_pipe(out.rest);
}

// The link of a transfer over LINE.
ReceiveLink Caller::line_link(TransferLine& line) {
  // The link's functions refer to LINE and to this object, so it must not outlive either of them.
  ReceiveLink link;
  link.get = [&line](int ms) { return line.get(ms); };
  link.get_some = [&line](unsigned char* out, std::size_t n, int ms) { return line.get_some(out, n, ms); };
  link.put = [this](std::string_view b) {
    send(b);
    return !closed_;
  };
  link.show = [this](const std::string& t) { show(t); };
  return link;
}

// The file the system sends, then on with what came after it.
void Caller::download(std::string rest) {
  log("* download");
  TransferLine line(pipe_, closed_, std::move(rest));
  ReceiveLink link = line_link(line);
  Received r;
  {
    // The scope ends before the leftover bytes are filtered, since those may announce another
    // transfer that sets its own reading mode.
    OneStepReads quick(pipe_);
    r = receive_file(link, args_.files);
  }
  std::string sizes;
  for (std::size_t n : r.packets) sizes += " " + std::to_string(n);
  log("* packets" + sizes);
  log(r.ok ? "* download complete: " + r.path : "* download failed: " + r.why);
  if (std::string after = line.rest(); !after.empty()) from_pipe(after);
}

// The file the system asks for: --send names it, else the person does.
void Caller::upload(std::string rest) {
  log("* upload");
  std::string path = args_.send;
  if (path.empty() && ::isatty(STDIN_FILENO)) {
    write_out("\r\n[File to send: ");
    char c = 0;
    // In raw mode the terminal neither echoes nor edits, so both are done here: backspace wipes
    // the last character from the screen as well, and Enter arrives as a carriage return.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\r' && c != '\n') {
      if ((c == 0x7F || c == 0x08) && !path.empty()) {
        path.pop_back();
        write_out("\b \b");
      } else if (c >= ' ') {
        path += c;
        write_out(std::string(1, c));
      }
    }
    write_out("]\r\n");
  }
  TransferLine line(pipe_, closed_, std::move(rest));
  ReceiveLink link = line_link(line);
  Sent s;
  {
    OneStepReads quick(pipe_);
    s = send_file(link, path, std::size_t(args_.packet));
  }
  log(s.ok ? "* upload complete: " + std::to_string(s.bytes) : "* upload failed: " + s.why);
  if (std::string after = line.rest(); !after.empty()) from_pipe(after);
}

// Only a person's keyboard has the hot key; the same byte in redirected input is passed on as
// data.
bool Caller::hot_key_in(std::string_view b) const {
  return ::isatty(STDIN_FILENO) && b.find(kHotKey) != std::string_view::npos;
}

int Caller::run() {
  if (!args_.log.empty() && !(log_ = std::fopen(args_.log.c_str(), "a"))) {
    std::fprintf(stderr, "pipe_caller: cannot write %s\n", args_.log.c_str());
    return 2;
  }
  if (!args_.capture.empty() && !(capture_ = std::fopen(args_.capture.c_str(), "ab"))) {
    std::fprintf(stderr, "pipe_caller: cannot write %s\n", args_.capture.c_str());
    return 2;
  }
  // Loaded before the pipe is opened, so that a script with errors never starts a call. Like the
  // other failures before the call it ends the program with 2.
  if (!args_.script.empty()) {
    std::string err;
    if (!fixture::CallerScript::load(args_.script, script_, err)) {
      std::fprintf(stderr, "pipe_caller: %s\n", err.c_str());
      return 2;
    }
    have_script_ = true;
  }
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  if (!open_pipe()) return 2;
  log("* connected");
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LANG");
  // Converting needs a terminal with a UTF-8 locale. In a file or pipe the bytes stay as the
  // system sent them.
  utf8_ = !args_.raw && !have_script_ && ::isatty(STDOUT_FILENO) && lang &&
          (std::strstr(lang, "UTF-8") || std::strstr(lang, "utf8"));
  // Set only once the pipe is open, so that Ctrl-C still interrupts the wait for it. From here on
  // Ctrl-C is an ordinary byte sent to the system.
  RawTerminal term;
  fixture::ScriptActions act{[this](std::string_view b) { input(b); },
                             [this] {
                               log("* hang up");
                               closed_ = true;
                             },
                             [this](std::string_view t) { log(t); }};

  while (!g_stop && !closed_) {
    // The pipe is always entry 0. Stdin is entry 1 only when it is polled, hence the size check
    // before it is used.
    std::vector<pollfd> fds{{pipe_.handle(), POLLIN, 0}};
    if (!have_script_ && stdin_open_) fds.push_back({STDIN_FILENO, POLLIN, 0});
    long t = now_ms(), wait = 100;
    // The wait is cut to the nearest event: an answer due in 30 ms makes it 30 instead of 100, and
    // one already overdue makes it 0.
    if (answer_at_ >= 0) wait = std::max(0L, std::min(wait, answer_at_ - t));
    long due = answered_ && have_script_ ? script_.next_due(t) : -1;
    if (due >= 0 && due < wait) wait = due;
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
    // Any event counts, not just input: a hangup shows up here too, and the read then reports the
    // closed pipe.
    if (fds[0].revents) {
      char buf[1024];
      std::size_t got = 0;
      platform::rc_t rc = pipe_.read(buf, sizeof buf, got);
      if (rc != platform::NO_ERROR) {
        log("* closed");
        closed_ = true;
        hung_up_ = true;
      } else {
        from_pipe(std::string_view(buf, got));
      }
    }
    if (fds.size() > 1 && fds[1].revents) {
      char buf[256];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0 && hot_key_in(std::string_view(buf, static_cast<std::size_t>(n)))) break;
      if (n > 0) input(std::string_view(buf, static_cast<std::size_t>(n)));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) stdin_open_ = false;
    }
    // Runs after the pipe is read, so with no delay the greeting is answered in the same round.
    // The script starts only now, after the answer letter has gone out.
    if (answer_at_ >= 0 && now_ms() >= answer_at_) {
      answer_at_ = -1;
      answered_ = true;
      char letter = args_.answer[0];
      h_client_ = letter == 'H' || letter == 'h';
      log(std::string("> ") + letter);
      send(std::string_view(&letter, 1));
      if (have_script_) script_.start();
    }
    if (answered_ && have_script_) script_.tick(now_ms(), act);
  }
  if (have_script_) {
    if (!answered_) script_.start();  // the call ended before the script began
    script_.call_ended(act);
  }
  (void)pipe_.close();
  if (log_) std::fclose(log_);
  if (capture_) std::fclose(capture_);
  // Said on the terminal, so that the person at it knows the line is gone.
  if (hung_up_ && !have_script_ && !args_.quiet) write_out(CALL_ENDED);
  else if (term.on()) write_out("\r\n");
  return script_.exit_code();
}

}  // namespace

int run_pipe_caller(int argc, char** argv) {
  Args args;
  std::string err;
  if (!parse_args(argc, argv, args, err)) {
    std::fprintf(stderr, "pipe_caller: %s\n%s", err.c_str(), kUsage);
    return 2;
  }
  Caller caller(std::move(args));
  return caller.run();
}

}  // namespace pipecall
