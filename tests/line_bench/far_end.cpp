/*
 * Gives line tests a caller's end that can send bytes, drop the call and look at what came back,
 * along with a runner for the bench process and readers for its report file. A reader thread per
 * connection hands incoming bytes to got(), which stores them under the mutex, where wait_for(),
 * settle() and received() look at them from the test's thread. Both far ends come from a factory
 * that returns null and sets the error text on failure, and starts the reader last, once the line
 * is up. Each derived destructor joins the reader itself, because the thread uses members that are
 * gone before the base class is destroyed.
 */
#include "tests/line_bench/far_end.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace bench {

namespace {

long now_ms() { return static_cast<long>(platform::monotonic_ms()); }

}  // namespace

// ---- FarEnd ----

FarEnd::~FarEnd() = default;

// Runs on the reader thread. Bytes and their arrival time change under one lock, so settle() never
// sees a time older than the bytes already stored.
void FarEnd::got(std::string_view bytes) {
  std::lock_guard g(m_);
  bytes_.append(bytes);
  last_ms_ = now_ms();
  cv_.notify_all();
}

// Works only for a reader that polls stop_, as PipeFar's does. A second call does nothing, since a
// joined thread is no longer joinable.
void FarEnd::stop_reader() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

bool FarEnd::wait_for(std::string_view text, int ms, std::size_t from) {
  std::unique_lock g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
    return bytes_.size() >= from && bytes_.find(text, from) != std::string::npos;
  });
}

// Polls every 20 ms. With quiet_ms 300 and the last byte at 1000, it returns at the first poll at
// or after 1300, or earlier if max_ms runs out.
void FarEnd::settle(int quiet_ms, int max_ms) {
  long until = now_ms() + max_ms;
  for (;;) {
    long last;
    {
      std::lock_guard g(m_);
      last = last_ms_;
    }
    long now = now_ms();
    if (now - last >= quiet_ms || now >= until) return;
    platform::sleep_ms(20);
  }
}

std::string FarEnd::received() {
  std::lock_guard g(m_);
  return bytes_;
}

// ---- SerialFar ----

std::unique_ptr<SerialFar> SerialFar::start(const std::string& dir, std::string& error) {
  auto far = std::unique_ptr<SerialFar>(new SerialFar);
  far->link_ = dir + "/modem.tty";
  far->control_ = dir + "/modem.ctl";
  // A killed emulator leaves its names behind; waiting for them below must
  // see the new emulator's, not the old ones.
  (void)platform::os_delete(far->link_);
  (void)platform::os_delete(far->control_);
  platform::File in_read, out_write;
  if (platform::os_make_pipe(in_read, far->to_modem_) != platform::NO_ERROR ||
      platform::os_make_pipe(far->from_modem_, out_write) != platform::NO_ERROR) {
    error = "pipes for the modem emulator";
    return nullptr;
  }
  platform::ProcessOptions opts;
  opts.inherit_as(in_read.fd(), 0).inherit_as(out_write.fd(), 1);
  opts.die_with_parent = true;
  std::vector<std::string> argv = {fixture_program("modem_emulator"), "--link", far->link_,
                                   "--control", far->control_, "--log", dir + "/modem.log"};
  if (platform::run_async(argv, opts, far->pid_) != platform::NO_ERROR) {
    error = "cannot start " + argv[0];
    return nullptr;
  }
  // The emulator holds its own copies. Were out_write kept open here, the reader would never see
  // end of file after the emulator dies, and the destructor's join would hang.
  in_read.close();
  out_write.close();
  long until = now_ms() + 10000;
  // Both names must exist: the link is the line itself, and control() opens the other. On timeout,
  // dropping far kills the emulator.
  while (!(platform::os_exists(far->link_) && platform::os_exists(far->control_))) {
    if (now_ms() > until) {
      error = "the modem emulator made no line";
      return nullptr;
    }
    platform::sleep_ms(20);
  }
  SerialFar* self = far.get();
  far->reader_ = std::thread([self] {
    char buf[512];
    for (;;) {
      std::size_t n = 0;
      if (platform::os_read(self->from_modem_.fd(), buf, sizeof buf, n) != platform::NO_ERROR ||
          n == 0)
        return;
      self->got(std::string_view(buf, n));
    }
  });
  return far;
}

// The kill comes first because the reader sits in a blocking read and does not look at stop_; the
// emulator's death ends that read. from_modem_ is closed only after the join, while no thread uses
// it.
SerialFar::~SerialFar() {
  if (pid_ > 0) {
    (void)platform::kill_process(pid_, true);
    int code = 0;
    (void)platform::wait_process(pid_, 5000, code);
  }
  if (reader_.joinable()) reader_.join();
  from_modem_.close();
}

bool SerialFar::control(std::string_view line) {
  platform::File f;
  if (platform::os_open(control_, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                        platform::OPEN_ACCESS_WRITEONLY | platform::OPEN_SHARE_DENYNONE,
                        f) != platform::NO_ERROR)
    return false;
  std::size_t n = 0;
  std::string text = std::string(line) + "\n";
  return platform::os_write(f.fd(), text.data(), text.size(), n) == platform::NO_ERROR;
}

bool SerialFar::ring() { return control("ring 1"); }

bool SerialFar::send(std::string_view bytes) {
  std::size_t n = 0;
  return platform::os_write(to_modem_.fd(), bytes.data(), bytes.size(), n) == platform::NO_ERROR;
}

void SerialFar::hang_up() { (void)control("hangup"); }

// ---- PipeFar ----

std::unique_ptr<PipeFar> PipeFar::connect(const std::string& name, char kind, std::string& error) {
  auto far = std::unique_ptr<PipeFar>(new PipeFar);
  long until = now_ms() + 10000;
  // Retried for up to 10 seconds, so the pipe may appear after this call begins.
  while (platform::PipeConnection::open(name, far->conn_) != platform::NO_ERROR) {
    if (now_ms() > until) {
      error = "cannot open " + name;
      return nullptr;
    }
    platform::sleep_ms(20);
  }
  // The greeting byte, then the client's kind.
  char greeting = 0;
  std::size_t n = 0;
  // Read here, before the reader starts, so the greeting never shows up in received().
  if (!far->conn_.wait_input(5000) || far->conn_.read(&greeting, 1, n) != platform::NO_ERROR ||
      n != 1 || greeting != '\xFF') {
    error = "no greeting on " + name;
    return nullptr;
  }
  if (far->conn_.write(std::string_view(&kind, 1)) != platform::NO_ERROR) {
    error = "cannot answer the greeting";
    return nullptr;
  }
  PipeFar* self = far.get();
  far->reader_ = std::thread([self] {
    char buf[512];
    while (!self->stop_.load()) {
      // The short wait lets the loop notice stop_ within about 50 ms on a silent line.
      if (!self->conn_.wait_input(50)) continue;
      std::size_t got = 0;
      if (self->conn_.read(buf, sizeof buf, got) != platform::NO_ERROR) return;
      if (got > 0) self->got(std::string_view(buf, got));
    }
  });
  return far;
}

PipeFar::~PipeFar() {
  stop_reader();
  (void)conn_.close();
}

bool PipeFar::send(std::string_view bytes) { return conn_.write(bytes) == platform::NO_ERROR; }

void PipeFar::hang_up() {
  // The reader must be gone before the connection closes under it.
  stop_reader();
  (void)conn_.close();
}

// ---- BenchRun ----

BenchRun::~BenchRun() {
  if (pid_ > 0) (void)wait(0);
}

bool BenchRun::start(const std::vector<std::string>& argv, std::string& error) {
  platform::ProcessOptions opts;
  opts.new_group = true;  // a wrapper (faketime) and the bench end together
  opts.die_with_parent = true;
  opts.env = {"ASAN_OPTIONS=" + platform::testing::asan_options_for_preload()};
  if (platform::run_async(argv, opts, pid_) != platform::NO_ERROR) {
    error = "cannot start " + argv[0];
    return false;
  }
  return true;
}

// The result can be fetched once: pid_ is then reset, and later calls return -1 without waiting.
int BenchRun::wait(long ms) {
  if (pid_ <= 0) return -1;
  int code = -1;
  if (platform::wait_process(pid_, ms, code) == platform::NO_ERROR) {
    pid_ = -1;
    return code;
  }
  (void)platform::kill_process_tree(pid_, true);
  (void)platform::wait_process(pid_, 5000, code);
  pid_ = -1;
  return -1;
}

// ---- files ----

std::string fixture_program(const std::string& name) { return platform::testing::program_path(name); }

std::string file_text(const std::string& path) {
  platform::File f;
  if (platform::os_open(path, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE,
                        f) != platform::NO_ERROR)
    return "";
  std::string text;
  char buf[4096];
  for (;;) {
    std::size_t n = 0;
    if (platform::os_read(f.fd(), buf, sizeof buf, n) != platform::NO_ERROR || n == 0) break;
    text.append(buf, n);
  }
  return text;
}

// Only lines ended by a newline count, so a line still being written is not taken half done. For
// key "a", the text "a=1\nab=2\na=3" gives just "1": "ab=2" lacks the prefix "a=", and the last
// line has no newline.
std::vector<std::string> report_values(const std::string& path, const std::string& key) {
  std::vector<std::string> out;
  std::string text = file_text(path);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    std::string line = text.substr(at, nl - at);
    if (line.starts_with(key + "=")) out.push_back(line.substr(key.size() + 1));
    at = nl + 1;
  }
  return out;
}

// Rereads the whole file each round. A file that does not exist yet reads as empty and simply
// means another round.
bool wait_report(const std::string& path, const std::string& key, int ms) {
  long until = now_ms() + ms;
  while (report_values(path, key).empty()) {
    if (now_ms() > until) return false;
    platform::sleep_ms(20);
  }
  return true;
}

}  // namespace bench
