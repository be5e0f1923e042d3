#pragma once
// The pipe caller in a tmux pane of its own (own server socket, 80x25):
// a real terminal between the caller's keys and the session.  What the
// system sent is also kept in a capture file, so prompts are waited for
// in the order they came, while the pane shows the screen as drawn.
#include <string>
#include <vector>

#include "tests/sessions/demo_system.h"
#include "tests/sessions/tmux_server.h"

namespace demo {

class CallerPane {
 public:
  explicit CallerPane(const DemoSystem& d);

  // Calls node 1's pipe until the session answers ("Connected at").
  bool call();
  // Keys typed as they are; keys by tmux's names ("Up", "C-y", "Escape").
  void type(const std::string& text) const;
  void press(const std::vector<std::string>& names) const;
  // Waits for TEXT in what the system sent after the last text seen.
  [[nodiscard]] bool see(const std::string& text, int ms = 15000);
  // See TEXT, then type KEYS.
  [[nodiscard]] bool step(const std::string& text, const std::string& keys, int ms = 15000);
  // The pane's 25 rows as the terminal shows them.
  [[nodiscard]] std::vector<std::string> rows() const;
  [[nodiscard]] std::string screen() const;
  // What the system sent since the call began.
  [[nodiscard]] std::string sent() const;

 private:
  TmuxServer tmux_{"tarn_editor"};
  fs::path pipe_, capture_;
  std::size_t seen_ = 0;
};

}  // namespace demo
