#pragma once
// For tests: a temporary directory that is also the runtime namespace.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace platform::testing {

struct TempRuntime {
  std::string path;
  TempRuntime() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarn-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    ::setenv("TARN_RUNTIME", (path + "/run").c_str(), 1);
  }
  ~TempRuntime() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempRuntime(const TempRuntime&) = delete;
  TempRuntime& operator=(const TempRuntime&) = delete;
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// A child process that runs SETUP (its answer sent back as one byte), then
// sleeps until killed.  kill_holder ends it with SIGKILL, as a crash would.
struct Holder {
  pid_t pid = -1;
  int answer = -1;
};
inline Holder start_holder(const std::function<int()>& setup) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  Holder h;
  h.pid = ::fork();
  if (h.pid == 0) {
    ::close(fds[0]);
    unsigned char a = static_cast<unsigned char>(setup());
    if (::write(fds[1], &a, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  unsigned char a = 0;
  if (h.pid > 0 && ::read(fds[0], &a, 1) == 1) h.answer = a;
  ::close(fds[0]);
  return h;
}
inline void kill_holder(Holder& h) {
  if (h.pid <= 0) return;
  ::kill(h.pid, SIGKILL);
  int status;
  ::waitpid(h.pid, &status, 0);
  h.pid = -1;
}

}  // namespace platform::testing
