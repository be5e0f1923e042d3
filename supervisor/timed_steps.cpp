#include "supervisor/timed_steps.h"

#include <utility>

#include "platform/clock.h"

void timed_steps::then(step s) {
  if (steps_.empty()) due_ = platform::monotonic_ms();
  steps_.push_back(std::move(s));
}

void timed_steps::then_pause(long ms) {
  then([ms] { return step_done(ms); });
}

void timed_steps::clear() { steps_.clear(); }

void timed_steps::run_due() {
  long now = platform::monotonic_ms();
  while (!steps_.empty() && due_ <= now) {
    // Taken out while it runs: the step may append to the queue or clear it.
    step s = std::move(steps_.front());
    steps_.pop_front();
    step_result r = s();
    now = platform::monotonic_ms();
    if (!r.done) {
      steps_.push_front(std::move(s));
      if (r.wait_ms < 1) r.wait_ms = 1;  // a step that repeats always lets time pass
    }
    due_ = now + (r.wait_ms > 0 ? r.wait_ms : 0);
  }
}

void timed_steps::run_all() {
  while (busy()) {
    long wait = due_ - platform::monotonic_ms();
    if (wait > 0) platform::sleep_ms(wait);
    run_due();
  }
}
