#pragma once
// The scripted caller both line fixtures (the modem emulator and the pipe
// caller) run at the far end of a call.  One step a line:
//   expect TEXT    wait until TEXT has been received (since the last match)
//   send TEXT      send TEXT
//   wait MS        pause
//   timeout MS     time limit of the following expects (default 10000)
//   hangup         hang up (end the call)
// TEXT takes the escapes \r \n \t \e \xNN \\.  Blank lines and lines
// starting with '#' are skipped.
//
// An expect that runs out of time, or that the call ends before it was
// met, fails the script: the failure is logged, a timed-out expect hangs
// up, and the program's exit code is 1.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct ScriptActions {
  std::function<void(std::string_view)> send;
  std::function<void()> hang_up;
  std::function<void(std::string_view)> log;
};

class CallerScript {
 public:
  // Parses the text; false with a message naming the bad line.
  [[nodiscard]] static bool parse(std::string_view text, CallerScript& out, std::string& error);
  // Reads and parses the file; the message names the file.
  [[nodiscard]] static bool load(const std::string& path, CallerScript& out, std::string& error);

  // A call is up: the script runs from its first step.
  void start();
  // Bytes the far end of the call sent.
  void received(std::string_view bytes);
  // Runs the steps that are due.
  void tick(long now_ms, const ScriptActions& act);
  // The call is over (the other side hung up): an expect still to come is
  // unmet.  Call it after the tick that saw the call's last bytes.
  void call_ended(const ScriptActions& act);
  // Milliseconds until tick has something to do; -1 when the script waits
  // for nothing (not running, or done).
  [[nodiscard]] long next_due(long now_ms) const;
  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] int exit_code() const { return failed_ ? 1 : 0; }

 private:
  enum class Op { expect, send, wait, timeout, hang_up };
  struct Step {
    Op op;
    std::string text;
    long ms = 0;
  };
  void fail(const std::string& why, const ScriptActions& act);

  std::vector<Step> steps_;
  std::size_t pc_ = 0;
  bool running_ = false, failed_ = false;
  long step_deadline_ = -1;  // end of a wait, or the time limit of an expect
  long expect_limit_ = 10000;
  std::string seen_;
};

// "\r", "\n", "\t", "\e", "\xNN" and "\\" in a script or control text.
[[nodiscard]] std::string unescape(std::string_view text);

}  // namespace fixture
