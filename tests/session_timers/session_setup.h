#pragma once
// How these tests set up the demo system's sessions.
//
// The session's clock run fast: the preload library of faketime and its
// settings, put into the environment that tarn hands on to vsession.
// Only vsession takes the faked clock; tarn and the callers keep real
// time, so tarn's watch and re-arm run as they do on a real system.
#include <string>

#include "tests/sessions/demo_system.h"

namespace timers {

// Sets the environment for every program started from here on: vsession's
// clock starts at the real time and runs `rate` times as fast (its sleeps
// shortened to match).  False when faketime is not installed.
[[nodiscard]] bool run_sessions_fast(int rate);
// Takes those settings out again.
void run_sessions_at_real_speed();

// The session of this installation with a stand-in logon that lets in
// user 300 (with an empty record) after one line.
void let_user_300_in(demo::DemoSystem& d);

}  // namespace timers
