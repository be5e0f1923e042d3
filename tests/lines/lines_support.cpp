/*
 * Builds a throwaway demo installation under /tmp and runs the real programs in it. The
 * constructor creates the tree and points TARN_RUNTIME and TARN_DRIVES of this process at it, so
 * only one installation can be current at a time. Nodes and the stub session are prepared first,
 * then tarn is started. Modem emulators and pipe callers act as the far end and leave log and
 * capture files, from which the accessors read what happened.
 */
#include "tests/lines/lines_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace lines {

namespace fs = std::filesystem;

namespace {

// Gives the program's exit code, or -1 when it could not be run at all.
int run_prog(const std::vector<std::string>& argv, const std::string& cwd = "") {
  platform::ProcessOptions opts;
  opts.cwd = cwd;
  int code = -1;
  if (platform::run_wait(argv, opts, code) != platform::NO_ERROR) return -1;
  return code;
}

// The STARTUP text with each "KEY:" line of `set` replaced (or added).
std::string with_keywords(const std::string& text, std::map<std::string, std::string> set) {
  // The map is taken by value because each key is struck out once it has been replaced; what is
  // left at the end is appended. With NODE set to 7 the line "NODE: 1" becomes "NODE: 7". Lines
  // starting with a semicolon stay as they are, and so does a second line with the same key.
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    std::string key = colon == std::string::npos ? "" : line.substr(0, colon);
    auto it = set.find(key);
    if (it != set.end() && line[0] != ';') {
      out += key + ": " + it->second + "\n";
      set.erase(it);
      continue;
    }
    out += line + "\n";
  }
  for (const auto& [k, v] : set) out += k + ": " + v + "\n";
  return out;
}

}  // namespace

Install::Install() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/tle-XXXXXX";
  root = ::mkdtemp(tmpl);
  // The demo tree sits one level down, leaving root itself for logs, captures and scripts.
  work = root + "/w";
  bbs = work + "/bbs";
  run = work + "/run";
  (void)run_prog({"bash", std::string(TARN_SOURCE_DIR) + "/scripts/make-demo", linetest::bin_path(""), work});
  ::setenv("TARN_RUNTIME", run.c_str(), 1);
  ::setenv("TARN_DRIVES", ("C=" + work).c_str(), 1);
}

Install::~Install() {
  (void)stop_tarn();
  // The programs are stopped before the segments are released and the tree they work in is
  // deleted.
  for (auto& s : segs_) (void)s.free();
  if (std::getenv("TARN_KEEP_TEST_DIR")) return;  // for a look after a failure
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Takes the demo's STARTUP.2 as the pattern for a serial node and STARTUP.1 for a pipe node.
bool Install::make_node(int n, bool serial, const std::map<std::string, std::string>& set) {
  std::string base = linetest::read_file(std::string(TARN_SOURCE_DIR) + "/demo/bbs/STARTUP." +
                                         (serial ? "2" : "1"));
  std::map<std::string, std::string> all = set;
  // emplace does not overwrite, so a NODE or ACTIVE given by the caller wins over these defaults.
  all.emplace("NODE", std::to_string(n));
  all.emplace("ACTIVE", "y");
  std::string startup = bbs + "/STARTUP." + std::to_string(n);
  {
    // The inner block closes the file, so maketarn finds the complete text on disk.
    std::ofstream f(startup, std::ios::binary);
    f << with_keywords(base, all);
  }
  std::error_code ec;
  // An image left from an earlier call would satisfy the check at the end even if maketarn wrote
  // none.
  fs::remove(bbs + "/TARNINIT." + std::to_string(n), ec);
  int code = run_prog({"sh", "-c", "./maketarn " + std::to_string(n) + " >maketarn.out 2>&1"}, bbs);
  return code == 0 && fs::exists(bbs + "/TARNINIT." + std::to_string(n));
}

// Only the image is removed; the node's STARTUP file stays.
void Install::drop_node(int n) {
  std::error_code ec;
  fs::remove(bbs + "/TARNINIT." + std::to_string(n), ec);
}

// With drive C mapped to the work directory, a node reaches this program by setting PROGRAM_DIR to
// C:\stub.
void Install::make_stub_session(int seconds) {
  fs::create_directories(work + "/stub");
  std::string path = work + "/stub/vsession";
  {
    std::ofstream f(path);
    f << "#!/bin/sh\nexec sleep " << seconds << "\n";
  }
  ::chmod(path.c_str(), 0755);
}

bool Install::start_tarn() {
  // Because of exec, tarn takes over the shell's process, so the recorded pid is that of tarn
  // itself and the running check and the stop apply to it.
  return tarn_.start({"sh", "-c", "cd '" + bbs + "' && exec ./tarn </dev/null >'" + root + "/tarn.out' 2>&1"});
}

int Install::stop_tarn() { return tarn_.stop(); }

bool Install::tarn_running() const { return tarn_.pid > 0 && platform::process_alive(tarn_.pid); }

// Node numbers start at 1 but segments at 0, so node 1 is tarndat.0. The segment is attached on
// first use and kept; after a failure the next call tries again. The pointer must not outlive this
// object, whose destructor frees the segment.
node_config* Install::image(int n) {
  platform::Segment& s = segs_[n - 1];
  if (!s.as<node_config>() &&
      platform::Segment::attach("\\sharemem\\tarndat." + std::to_string(n - 1), s) != platform::NO_ERROR)
    return nullptr;
  return s.as<node_config>();
}

void Install::Modem::control_line(const std::string& line) const { linetest::append_file(control, line + "\n"); }
std::vector<std::string> Install::Modem::commands() const {
  return linetest::received_commands(linetest::read_file(log));
}
std::string Install::Modem::captured() const { return linetest::read_file(capture); }
std::string Install::Modem::logged() const { return linetest::read_file(log); }

void Install::start_modem(int n, Modem& m, const std::string& connect) {
  std::string tag = std::to_string(n);
  m.link = bbs + "/modem" + tag;
  m.control = root + "/ctl" + tag;
  m.log = root + "/modem" + tag + ".log";
  m.capture = root + "/modem" + tag + ".cap";
  m.proc.start({linetest::bin_path("modem_emulator"), "--link", m.link, "--control", m.control, "--log",
                m.log, "--capture", m.capture, "--connect", connect, "--ring-interval", "500",
                "--answer-delay", "100", "--escape-guard", "200", "--quiet"});
  (void)linetest::wait_until([&] { return fs::exists(m.link); }, 5000);
}

std::string Install::Caller::captured() const { return linetest::read_file(capture); }
std::string Install::Caller::logged() const { return linetest::read_file(log); }

void Install::start_caller(const std::string& pipe, const std::string& answer, Caller& c,
                           const std::string& script, const std::string& tag) {
  // Shared by all installations in the process, so callers without a tag get different file names.
  static int count = 0;
  std::string id = tag.empty() ? std::to_string(++count) : tag;
  c.log = root + "/caller" + id + ".log";
  c.capture = root + "/caller" + id + ".cap";
  std::vector<std::string> argv = {linetest::bin_path("pipe_caller"), "--answer", answer, "--log", c.log,
                                   "--capture", c.capture, "--quiet", "--wait", "10000"};
  if (!script.empty()) {
    c.script = root + "/caller" + id + ".scr";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before the caller starts.
    std::ofstream(c.script) << script;
    argv.insert(argv.end(), {"--script", c.script});
  }
  argv.push_back(pipe);
  c.proc.start(argv);
}

// Opening the pipe may take up to 10 seconds and is not part of the result, since the clock starts
// only after the connect. The first byte decides: FF gives the elapsed milliseconds, while another
// byte, a read error or no byte within ms gives -1.
long greeting_after(const std::string& name, platform::PipeConnection& c, long ms) {
  if (!platform::testing::wait_until(
          [&] { return platform::PipeConnection::open(name, c) == platform::NO_ERROR; }, 10000))
    return -1;
  const long t0 = platform::monotonic_ms();
  while (platform::monotonic_ms() - t0 < ms) {
    char b = 0;
    std::size_t got = 0;
    if (c.wait_input(50) && (c.read(&b, 1, got) != platform::NO_ERROR || got == 1))
      return got == 1 && b == '\xff' ? platform::monotonic_ms() - t0 : -1;
  }
  return -1;
}

long greeting_after(const std::string& name, long ms) {
  platform::PipeConnection c;
  return greeting_after(name, c, ms);
}

}  // namespace lines
