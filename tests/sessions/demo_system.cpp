/*
 * Lays out a throwaway installation under /tmp, runs tarn in it on a pseudo-terminal and looks at
 * the outcome from outside. The constructor runs make-demo, then exports TARN_RUNTIME and
 * TARN_DRIVES for the processes started afterwards to inherit. That TARN_RUNTIME value doubles as
 * the mark by which processes() picks this installation's processes out of /proc, which lets the
 * destructor kill those that outlive tarn. Set-up and edit_node failures are kept in error_
 * instead of being thrown, so a test has to check ok() itself. Node images are attached at first
 * use and freed by the destructor.
 */
#include "tests/sessions/demo_system.h"

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/node_config_io.h"
#include "platform/process.h"

namespace demo {

std::string flatten(std::string_view screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    char c = screen[i];
    if (c == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      // Scans from behind ESC [ to the final byte, the first one from @ to ~, which the loop's own
      // ++i then steps over. "\x1b[1;5Hok" stops at H and leaves "ok"; a sequence cut off at the
      // end swallows the rest.
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
      continue;
    }
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

bool screen_shows(const platform::PtySession& s, std::string_view text, int ms) {
  std::string want = flatten(text);
  return wait_until([&] { return flatten(s.output()).find(want) != std::string::npos; }, ms);
}

std::string bin(const std::string& name) { return platform::testing::program_path(name); }

std::string file_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

namespace {

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t z = s.find('\0', at);
    if (z == std::string::npos) z = s.size();
    v.push_back(s.substr(at, z - at));
    // Steps over the NUL, so "a\0b\0" gives two strings and no empty third, while a last piece
    // without a NUL is still taken.
    at = z + 1;
  }
  return v;
}

}  // namespace

DemoSystem::DemoSystem() {
  char tmpl[] = "/tmp/tarn_sessions_XXXXXX";
  if (!::mkdtemp(tmpl)) {
    error_ = "no temporary directory";
    return;
  }
  work = tmpl;
  bbs = work / "bbs";
  run = work / "run";
  int code = -1;
  platform::ProcessOptions quiet;
  std::vector<std::string> argv = {"/bin/bash", std::string(TARN_SOURCE_DIR) + "/scripts/make-demo",
                                   bin(""), work.string()};
  if (platform::run_wait(argv, quiet, code) != platform::NO_ERROR || code != 0) {
    error_ = "make-demo failed";
    return;
  }
  ::setenv("TARN_RUNTIME", run.c_str(), 1);
  ::setenv("TARN_DRIVES", ("C=" + work.string()).c_str(), 1);
}

DemoSystem::~DemoSystem() {
  (void)stop_tarn(5000);
  for (auto& p : processes()) (void)platform::kill_process(p.pid, true);
  for (auto& s : images_) (void)s.free();
  std::error_code ec;
  if (!work.empty()) fs::remove_all(work, ec);
}

void DemoSystem::edit_node(int node, const std::function<void(node_config&)>& change) {
  auto cfg = std::make_unique<node_config>();
  std::string path = (bbs / tarninit_name(node)).string();
  if (!load_node_config(path, *cfg).ok()) {
    error_ = "cannot load " + path;
    return;
  }
  // Reached only after a good load, so a file that could not be read is never overwritten.
  change(*cfg);
  if (save_node_config(path, *cfg) != platform::NO_ERROR) error_ = "cannot save " + path;
}

bool DemoSystem::start_tarn() {
  platform::pty_start how;
  how.program = (bbs / "tarn").string();
  how.cwd = bbs.string();
  how.rows = 25;
  how.cols = 80;
  return tarn.start(how) == platform::NO_ERROR;
}

bool DemoSystem::stop_tarn(int ms) {
  if (!tarn.alive()) return true;
  (void)tarn.signal_group(SIGTERM);
  if (wait_until([&] { return !tarn.alive(); }, ms)) return true;
  (void)tarn.stop();
  return false;
}

node_config* DemoSystem::image(int index) {
  platform::Segment& s = images_[index];
  if (!s.is_open()) {
    char name[40];
    std::snprintf(name, sizeof name, "\\sharemem\\tarndat.%d", index);
    // A failed attach leaves nothing behind that blocks a retry: the next call tries again, so a
    // test may poll until the segment exists.
    if (platform::Segment::attach(name, s) != platform::NO_ERROR) return nullptr;
  }
  return s.as<node_config>();
}

bool DemoSystem::user_segment_held(int number) const {
  platform::Segment s;
  char name[40];
  std::snprintf(name, sizeof name, "\\sharemem\\tarnuser.%d", number);
  return platform::Segment::attach(name, s) == platform::NO_ERROR;
}

fs::path DemoSystem::pipe_path(const std::string& name) const {
  // Without a backslash rfind gives npos, and npos + 1 is 0, so the whole name is used.
  std::string n = name.substr(name.rfind('\\') + 1);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return run / "pipe" / n;
}

std::vector<proc> DemoSystem::processes(const std::string& name) const {
  std::vector<proc> out;
  std::string mark = "TARN_RUNTIME=" + run.string();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string d = e.path().filename().string();
    if (d.find_first_not_of("0123456789") != std::string::npos) continue;
    // Leaves out the test itself, which the destructor must not kill.
    if (std::stoi(d) == platform::own_pid()) continue;
    auto env = split_nul(file_text(e.path() / "environ"));
    if (std::find(env.begin(), env.end(), mark) == env.end()) continue;
    proc p;
    p.pid = std::stoi(d);
    p.argv = split_nul(file_text(e.path() / "cmdline"));
    std::string stat = file_text(e.path() / "stat");
    // The program name stands in parentheses and may hold blanks or a ")" of its own, so the
    // fields are counted from the last one; + 2 skips it and the blank.
    auto close = stat.rfind(')');
    if (close == std::string::npos || p.argv.empty()) continue;
    std::istringstream in(stat.substr(close + 2));
    long ppid, pgrp;
    in >> p.state >> ppid >> pgrp >> p.session >> p.tty;
    if (p.state == 'Z') continue;
    std::string prog = p.argv[0].substr(p.argv[0].rfind('/') + 1);
    if (name.empty() || prog == name) out.push_back(p);
  }
  return out;
}

std::vector<usage_rec> DemoSystem::usage() const {
  std::vector<usage_rec> v;
  std::ifstream f(bbs / "usechart.dat", std::ios::binary);
  usage_rec r;
  while (f.read(reinterpret_cast<char*>(&r), sizeof r)) v.push_back(r);
  return v;
}

}  // namespace demo
