#pragma once
// A scripted caller for the test fixtures.  One step a line:
//   expect TEXT    wait until TEXT has been received (since the last match)
//   send TEXT      send TEXT
//   wait MS        pause
//   timeout MS     time limit of the following expects (default 10000)
//   hangup         hang up (end the call)
// TEXT takes the escapes \r \n \t \e \xNN \\.  Blank lines and lines
// starting with '#' are skipped.  An expect that runs out of time logs
// the failure and stops the script.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace modem {

struct ScriptActions {
  std::function<void(std::string_view)> send;
  std::function<void()> hang_up;
  std::function<void(std::string_view)> log;
};

class CallerScript {
 public:
  // Parses the text; false with a message naming the bad line.
  [[nodiscard]] static bool parse(std::string_view text, CallerScript& out, std::string& error);
  [[nodiscard]] static bool load(const std::string& path, CallerScript& out, std::string& error);

  void start(long now_ms);
  void stop() { running_ = false; }
  void received(std::string_view bytes);
  void tick(long now_ms, const ScriptActions& act);
  // Milliseconds until tick has something to do; -1 when the script waits
  // for nothing (stopped, or done).
  [[nodiscard]] long next_due(long now_ms) const;
  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool empty() const { return steps_.empty(); }

 private:
  enum class Op { expect, send, wait, timeout, hang_up };
  struct Step {
    Op op;
    std::string text;
    long ms = 0;
  };
  std::vector<Step> steps_;
  std::size_t pc_ = 0;
  bool running_ = false, failed_ = false;
  long step_deadline_ = -1;  // end of a wait, or the time limit of an expect
  long expect_limit_ = 10000;
  std::string seen_;
};

}  // namespace modem
