/*
 * Prepares sessions through this process's environment, which only programs started later inherit,
 * so each call must come before tarn starts.
 */
#include "tests/session_timers/session_setup.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/test_support.h"

namespace timers {

namespace fs = std::filesystem;

// With rate 20 FAKETIME becomes "+0 x20": three session minutes pass in nine real seconds.
bool run_sessions_fast(int rate) {
  std::string lib = platform::testing::faketime_library();
  if (lib.empty()) return false;
  ::setenv("LD_PRELOAD", lib.c_str(), 1);
  ::setenv("ASAN_OPTIONS", platform::testing::asan_options_for_preload().c_str(), 1);
  ::setenv("FAKETIME", ("+0 x" + std::to_string(rate)).c_str(), 1);
  ::setenv("FAKETIME_ONLY_CMDS", "vsession", 1);
  ::unsetenv("FAKETIME_DONT_FAKE_MONOTONIC");  // sleeps and the monotonic clock run fast too
  return true;
}

// Harmless when nothing was set; ASAN_OPTIONS stays as it is.
void run_sessions_at_real_speed() {
  for (const char* name : {"LD_PRELOAD", "FAKETIME", "FAKETIME_ONLY_CMDS"}) ::unsetenv(name);
}

void let_user_300_in(demo::DemoSystem& d) {
  // create_symlink throws if the name exists, so the old entry goes first.
  fs::remove(d.bbs / "vsession");
  fs::create_symlink(demo::bin("session_testbed"), d.bbs / "vsession");
  ::setenv("TESTBED_USER_ID", "300", 1);
}

}  // namespace timers
