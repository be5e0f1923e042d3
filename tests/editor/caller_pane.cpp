/*
 * Runs the pipe caller inside a tmux pane and lets a test hold a dialogue with it. Keys go in
 * through tmux, while what the node sent is read back from a capture file and the drawn screen
 * from the pane. A successful call comes first; after it, each wait searches the capture onward
 * from the end of the last match.
 */
#include "tests/editor/caller_pane.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace demo {

CallerPane::CallerPane(const DemoSystem& d)
    : pipe_(d.pipe_path("\\PIPE\\TARN1")), capture_(d.work / "caller.capture") {}

bool CallerPane::call() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) tmux_.kill();
    // A capture left from the failed attempt could hold text that passes for this one's, so file
    // and search position start afresh.
    std::error_code ec;
    fs::remove(capture_, ec);
    seen_ = 0;
    std::string line = platform::shell_quote(bin("pipe_caller")) + " --wait 10000 --capture " +
                       platform::shell_quote(capture_.string()) + " " + platform::shell_quote(pipe_.string()) +
                       "; sleep 30";
    if (!tmux_.open("c", line)) return false;
    // Looks at the capture directly, leaving seen_ at 0, so a later see can still match the
    // greeting.
    if (platform::testing::wait_until([&] { return sent().find("Connected at") != std::string::npos; }, 20000))
      return true;
    platform::sleep_ms(300);
  }
  return false;
}

void CallerPane::type(const std::string& text) const { tmux_.type("c", text); }

void CallerPane::press(const std::vector<std::string>& names) const { tmux_.press("c", names); }

std::string CallerPane::sent() const { return file_text(capture_); }

bool CallerPane::see(const std::string& text, int ms) {
  bool seen = platform::testing::wait_until(
      [&] {
        std::string out = sent();
        std::size_t at = out.find(text, seen_ < out.size() ? seen_ : out.size());
        if (at == std::string::npos) return false;
        // A 5-character text found at 100 moves the next search to 105, so one prompt can't
        // satisfy two waits.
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
  std::vector<std::string> v;
  std::istringstream in(tmux_.capture("c"));
  std::string line;
  while (std::getline(in, line)) v.push_back(line);
  // Pads or cuts to 25 rows, so indexes 0 to 24 are valid even on a blank screen.
  v.resize(25);
  return v;
}

std::string CallerPane::screen() const {
  std::string all;
  for (const std::string& r : rows()) all += r + "\n";
  return all;
}

}  // namespace demo
