/*
 * Drives a private tmux server by running the tmux program once for each command. Everything goes
 * through run, which puts this object's socket name in front of the arguments, so the methods
 * share nothing but that name. A session has to be opened before it can be typed into or captured.
 * The exit code decides the result of open alone; typing, pressing, capturing and ending drop it.
 */
#include "tests/sessions/tmux_server.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/file.h"
#include "platform/process.h"

namespace demo {

TmuxServer::TmuxServer(const std::string& prefix) {
  static int count = 0;
  sock_ = prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
}

TmuxServer::~TmuxServer() { kill(); }

int TmuxServer::run(const std::vector<std::string>& args, std::string* out) const {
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
  // The parent's copy of the write end has to be closed before the read loop: a pipe reports its
  // end only once every writer has closed it, so the loop would otherwise wait forever.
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

bool TmuxServer::open(const std::string& name, const std::string& line) const {
  ::setenv("LANG", "C.UTF-8", 1);
  if (run({"new-session", "-d", "-x", "80", "-y", "25", "-s", name, line}) != 0) return false;
  (void)run({"set-option", "-t", name, "status", "off"});
  return true;
}

void TmuxServer::kill() const { (void)run({"kill-server"}); }

void TmuxServer::type(const std::string& name, const std::string& text) const {
  (void)run({"send-keys", "-t", name, "-l", text});
}

void TmuxServer::press(const std::string& name, const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", name};
  args.insert(args.end(), keys.begin(), keys.end());
  (void)run(args);
}

std::string TmuxServer::capture(const std::string& name) const {
  std::string out;
  (void)run({"capture-pane", "-p", "-t", name}, &out);
  return out;
}

}  // namespace demo
