#include "tests/operator/tarn_pane.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace demo {

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

}  // namespace

std::vector<std::string> tarn_clock(const std::string& spec) {
  std::string lib = platform::testing::faketime_library();
  if (lib.empty()) return {};
  return {"LD_PRELOAD=" + lib, "FAKETIME=" + spec, "FAKETIME_ONLY_CMDS=tarn",
          "ASAN_OPTIONS=" + platform::testing::asan_options_for_preload()};
}

TarnPane::TarnPane(const DemoSystem& d) : bbs_(d.bbs), rc_file_(d.work / "tarn.rc") {
  static int count = 0;
  sock_ = "tarn_operator_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
}

TarnPane::~TarnPane() { (void)tmux({"kill-server"}); }

int TarnPane::tmux(const std::vector<std::string>& args, std::string* out) const {
  std::vector<std::string> argv = {"tmux", "-L", sock_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions opts;
  platform::File read_end, write_end;
  if (out) {
    if (platform::os_make_pipe(read_end, write_end) != platform::NO_ERROR) return -1;
    opts.inherit_as(write_end.fd(), 1);
  }
  pid_t pid = 0;
  if (platform::run_async(argv, opts, pid) != platform::NO_ERROR) return -1;
  write_end.close();
  if (out) {
    out->clear();
    char buf[4096];
    std::size_t got = 0;
    while (platform::os_read(read_end.fd(), buf, sizeof buf, got) == platform::NO_ERROR && got > 0)
      out->append(buf, got);
  }
  int code = -1;
  (void)platform::wait_process(pid, 20000, code);
  return code;
}

bool TarnPane::start(const std::vector<std::string>& env) {
  std::error_code ec;
  fs::remove(rc_file_, ec);
  std::string line = "cd " + platform::shell_quote(bbs_.string()) + " && ";
  for (const std::string& e : env) line += "export " + platform::shell_quote(e) + "; ";
  line += "./tarn; echo $? > " + platform::shell_quote(rc_file_.string());
  ::setenv("LANG", "C.UTF-8", 1);
  if (tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "t", line}) != 0) return false;
  (void)tmux({"set-option", "-t", "t", "status", "off"});
  return shows("Command =>", 20000);
}

void TarnPane::keys(const std::string& text) const { (void)tmux({"send-keys", "-t", "t", "-l", text}); }

void TarnPane::command(const std::string& line) const {
  keys(line);
  (void)tmux({"send-keys", "-t", "t", "Enter"});
}

std::string TarnPane::screen() const {
  std::string out;
  (void)tmux({"capture-pane", "-p", "-t", "t"}, &out);
  return out;
}

bool TarnPane::shows(const std::string& text, int ms) const {
  return wait_until([&] { return screen().find(text) != std::string::npos; }, ms);
}

int TarnPane::exit_code() const {
  std::string rc = slurp(rc_file_);
  return rc.empty() ? -1 : std::atoi(rc.c_str());
}

}  // namespace demo
