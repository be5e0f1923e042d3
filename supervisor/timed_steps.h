#pragma once
// What a node does over time without holding up the node loop: the modem
// sequences with their pauses, the wait for a pipe client's answer, the
// re-arm of a line.  Each step runs when it is due and says how long
// until the next one; the loop runs the due steps of every node between
// its visits, so one node's wait never delays another.
#include <deque>
#include <functional>

struct step_result {
  bool done = true;  // false: the same step runs again
  long wait_ms = 0;  // until the next step (or this one again)
};
[[nodiscard]] inline step_result step_done(long wait_ms = 0) { return {true, wait_ms}; }
[[nodiscard]] inline step_result step_again(long wait_ms) { return {false, wait_ms}; }

class timed_steps {
 public:
  using step = std::function<step_result()>;

  // Appends a step; the first step of an idle queue is due at once.
  void then(step s);
  // Appends a pause before the next step.
  void then_pause(long ms);
  void clear();

  [[nodiscard]] bool busy() const { return !steps_.empty(); }
  // When the next step is due (platform::monotonic_ms).
  [[nodiscard]] long due_ms() const { return due_; }

  // Runs the steps that are due by now; a step may append more.
  void run_due();
  // Runs every step to the end, sleeping between them (for a caller
  // without a loop around it).
  void run_all();

 private:
  std::deque<step> steps_;
  long due_ = 0;
};
