#pragma once
// For tests: a temporary directory that is also the runtime namespace,
// waiting for a condition, the programs of the build.
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace platform::testing {

// Looks at DONE every 10 ms until it holds or MS milliseconds have passed;
// whether it held.
[[nodiscard]] inline bool wait_until(const std::function<bool()>& done, long ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

[[nodiscard]] inline bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A program of the build ($TARN_BUILD_DIR, else the current directory):
// a test program from tests/bin/, the system's own from bin/.
[[nodiscard]] inline std::string program_path(const std::string& name) {
  const char* env = std::getenv("TARN_BUILD_DIR");
  const std::string build = env && *env ? env : ".";
  std::string test_program = build + "/tests/bin/" + name;
  std::error_code ec;
  if (!name.empty() && std::filesystem::exists(test_program, ec)) return test_program;
  return build + "/bin/" + name;
}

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

// ASAN_OPTIONS for programs run under a preload library (faketime): in a
// build with AddressSanitizer its runtime must let the library come first.
// Elsewhere the option is never read.
[[nodiscard]] inline std::string asan_options_for_preload() {
  const char* now = std::getenv("ASAN_OPTIONS");
  std::string options = now ? now : "";
  if (options.find("verify_asan_link_order=0") != std::string::npos) return options;
  return options + (options.empty() ? "" : ":") + "verify_asan_link_order=0";
}

// The preload library of faketime (the MT build), or "" when none is
// installed: where Debian and a plain "make install" put it, and any
// multiarch directory of /usr/lib.
[[nodiscard]] inline std::string faketime_library() {
  namespace fs = std::filesystem;
  const char* name = "libfaketimeMT.so.1";
  std::vector<fs::path> dirs = {"/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/faketime",
                                "/usr/local/lib/faketime", "/usr/lib64/faketime"};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib", ec))
    if (e.is_directory(ec)) dirs.push_back(e.path() / "faketime");
  for (const auto& d : dirs)
    if (fs::exists(d / name, ec)) return (d / name).string();
  return "";
}

// A command prefix that runs a program under a fake clock ("+0 x60",
// "@2026-12-21 23:59:56 x10") by preloading faketime's library.  Not the
// faketime wrapper: a wrapper killed with its test leaves its named
// semaphore behind, and a later wrapper given the same process ID fails.
[[nodiscard]] inline std::vector<std::string> under_fake_clock(const std::string& spec) {
  return {"env", "LD_PRELOAD=" + faketime_library(), "FAKETIME=" + spec,
          "ASAN_OPTIONS=" + asan_options_for_preload()};
}

// A fixture program that runs for the test: ended (SIGTERM, then SIGKILL)
// when the test is done with it, killed with the test when that dies.
struct Child {
  pid_t pid = 0;
  Child() = default;
  explicit Child(const std::vector<std::string>& argv) { (void)start(argv); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { (void)stop(); }
  // False when the program could not be started.
  bool start(const std::vector<std::string>& argv, ProcessOptions opts = {}) {
    (void)stop();
    opts.die_with_parent = true;
    if (run_async(argv, opts, pid) != NO_ERROR) pid = 0;
    return pid > 0;
  }
  // Ends it; its exit code (-1 when none ran).
  int stop() {
    if (pid <= 0) return -1;
    (void)kill_process(pid);
    int code = -1;
    if (wait_process(pid, 3000, code) != NO_ERROR) {
      (void)kill_process(pid, true);
      (void)wait_process(pid, 3000, code);
    }
    pid = 0;
    return code;
  }
  // Waits up to MS for the program's own end; its exit code, -1 while it runs.
  int wait(long ms) {
    int code = -1;
    if (pid > 0 && wait_process(pid, ms, code) == NO_ERROR) pid = 0;
    return code;
  }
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
// Runs BODY in a child process as a user without privileges: nobody
// (65534) when this process is root, which reads every file whatever its
// mode, else this user.  BODY's answer (0-254); -1 when the child could
// not become that user or did not end normally.
inline int run_unprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(255);
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

inline void kill_holder(Holder& h) {
  if (h.pid <= 0) return;
  ::kill(h.pid, SIGKILL);
  int status;
  ::waitpid(h.pid, &status, 0);
  h.pid = -1;
}

}  // namespace platform::testing
