#include "tests/editor/caller_pane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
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

CallerPane::CallerPane(const DemoSystem& d)
    : pipe_(d.pipe_path("\\PIPE\\TARN1")), capture_(d.work / "caller.capture") {
  static int count = 0;
  sock_ = "tarn_editor_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
}

CallerPane::~CallerPane() { (void)tmux({"kill-server"}); }

int CallerPane::tmux(const std::vector<std::string>& args, std::string* out) const {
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

bool CallerPane::call() {
  ::setenv("LANG", "C.UTF-8", 1);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) (void)tmux({"kill-server"});
    std::error_code ec;
    fs::remove(capture_, ec);
    seen_ = 0;
    std::string line = platform::shell_quote(bin("pipe_caller")) + " --wait 10000 --capture " +
                       platform::shell_quote(capture_.string()) + " " + platform::shell_quote(pipe_.string()) +
                       "; sleep 30";
    if (tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "c", line}) != 0) return false;
    (void)tmux({"set-option", "-t", "c", "status", "off"});
    if (platform::testing::wait_until([&] { return sent().find("Connected at") != std::string::npos; }, 20000))
      return true;
    platform::sleep_ms(300);
  }
  return false;
}

void CallerPane::type(const std::string& text) const { (void)tmux({"send-keys", "-t", "c", "-l", text}); }

void CallerPane::press(const std::vector<std::string>& names) const {
  std::vector<std::string> args = {"send-keys", "-t", "c"};
  args.insert(args.end(), names.begin(), names.end());
  (void)tmux(args);
}

std::string CallerPane::sent() const { return slurp(capture_); }

bool CallerPane::see(const std::string& text, int ms) {
  bool seen = platform::testing::wait_until(
      [&] {
        std::string out = sent();
        std::size_t at = out.find(text, seen_ < out.size() ? seen_ : out.size());
        if (at == std::string::npos) return false;
        seen_ = at + text.size();
        return true;
      },
      ms);
  if (!seen) ADD_FAILURE() << "never saw \"" << text << "\"; the screen:\n" << screen();
  return seen;
}

bool CallerPane::step(const std::string& text, const std::string& keys, int ms) {
  if (!see(text, ms)) return false;
  type(keys);
  return true;
}

std::vector<std::string> CallerPane::rows() const {
  std::string out;
  (void)tmux({"capture-pane", "-p", "-t", "c"}, &out);
  std::vector<std::string> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) v.push_back(line);
  v.resize(25);
  return v;
}

std::string CallerPane::screen() const {
  std::string all;
  for (const std::string& r : rows()) all += r + "\n";
  return all;
}

}  // namespace demo
