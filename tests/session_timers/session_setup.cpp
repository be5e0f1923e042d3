#include "tests/session_timers/session_setup.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/test_support.h"

namespace timers {

namespace fs = std::filesystem;

std::string faketime_library() {
  const char* name = "libfaketimeMT.so.1";
  // Where Debian and a plain "make install" put it; any multiarch
  // directory of /usr/lib is looked at as well.
  std::vector<fs::path> dirs = {"/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/faketime",
                                "/usr/local/lib/faketime", "/usr/lib64/faketime"};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib", ec))
    if (e.is_directory(ec)) dirs.push_back(e.path() / "faketime");
  for (const auto& d : dirs)
    if (fs::exists(d / name, ec)) return (d / name).string();
  return "";
}

bool run_sessions_fast(int rate) {
  std::string lib = faketime_library();
  if (lib.empty()) return false;
  ::setenv("LD_PRELOAD", lib.c_str(), 1);
  ::setenv("ASAN_OPTIONS", platform::testing::asan_options_for_preload().c_str(), 1);
  ::setenv("FAKETIME", ("+0 x" + std::to_string(rate)).c_str(), 1);
  ::setenv("FAKETIME_ONLY_CMDS", "vsession", 1);
  ::unsetenv("FAKETIME_DONT_FAKE_MONOTONIC");  // sleeps and the monotonic clock run fast too
  return true;
}

void run_sessions_at_real_speed() {
  for (const char* name : {"LD_PRELOAD", "FAKETIME", "FAKETIME_ONLY_CMDS"}) ::unsetenv(name);
}

void let_user_300_in(demo::DemoSystem& d) {
  fs::remove(d.bbs / "vsession");
  fs::create_symlink(demo::bin("session_testbed"), d.bbs / "vsession");
  ::setenv("TESTBED_USER_ID", "300", 1);
}

}  // namespace timers
