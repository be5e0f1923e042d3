#pragma once
// getqil's side of the caller's line: what it says goes to standard output
// and to the line (once, when the two are one file), answers are read from
// the line or, at the console, from standard input.  Every wait is bounded.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "session/files/pipe_transfer.h"

namespace offline {

inline constexpr int ANSWER_WAIT_MS = 120000;  // the caller's time to answer
inline constexpr int KEY_POLL_MS = 133;

class CallerLine {
 public:
  // HANDLE NO_HANDLE: the console (no line).  KIND_H: a pipe client that
  // sends input only when asked (0xFF 0x01).
  CallerLine(std::ostream& out, int handle, bool kind_h);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  void say(std::string_view text);
  // Up to MAX keys, echoed, backspace erasing, ended by Enter; none when
  // input ends or nothing comes for ANSWER_WAIT_MS.
  [[nodiscard]] std::optional<std::string> answer(std::size_t max);
  // The line for the pipe protocol.
  [[nodiscard]] pipe_link link();
  [[nodiscard]] int handle() const { return handle_; }

 private:
  // One key: 0-255, -1 nothing within MS, -2 input ended.
  int key(int ms);
  void to_line(std::string_view bytes);

  std::ostream& out_;
  int handle_;
  bool kind_h_;
  bool line_is_stdout_ = false;
  bool was_blocking_ = true;
};

}  // namespace offline
