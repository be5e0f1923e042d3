#pragma once
// tarn of a demo installation in a tmux pane of its own (own server
// socket, 80x25): commands typed at its console, its screen read back as
// a terminal shows it, its exit code.
#include <string>
#include <vector>

#include "tests/sessions/demo_system.h"
#include "tests/sessions/tmux_server.h"

namespace demo {

// tarn's own clock for tests, as environment entries for start(): its
// date and time start at the faked time (a faketime spec such as
// "@2026-12-21 23:59:40 x10") and run at the given rate, its sleeps
// shortened to match.  Only tarn takes it; the programs it starts keep real
// time.  Empty when faketime is not installed.
[[nodiscard]] std::vector<std::string> tarn_clock(const std::string& spec);

class TarnPane {
 public:
  explicit TarnPane(const DemoSystem& d);

  // Starts tarn in the installation's program directory; `env` entries
  // ("NAME=VALUE") go into its environment.
  bool start(const std::vector<std::string>& env = {});
  // Keys typed as they are; a command line and Enter.
  void keys(const std::string& text) const;
  void command(const std::string& line) const;
  // The pane's rows as the terminal shows them.
  [[nodiscard]] std::string screen() const;
  [[nodiscard]] bool shows(const std::string& text, int ms = 10000) const;
  // tarn's exit code once it has ended; -1 while it runs.
  [[nodiscard]] int exit_code() const;

 private:
  TmuxServer tmux_{"tarn_operator"};
  fs::path bbs_, rc_file_;
};

}  // namespace demo
