#pragma once
// What a program on a pseudo-terminal shows: its output rendered by a
// terminal emulator (libvterm), 25 x 80 unless asked otherwise, as the
// operator or the caller would see it.  Raw output cannot tell: tarn
// draws only the cells that change.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/pty_session.h"

struct VTerm;

namespace demo {

class TerminalScreen {
 public:
  explicit TerminalScreen(const platform::PtySession& s, int rows = 25, int cols = 80);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Takes in what the program wrote since the last look.
  void update();
  // Row r (0-based) as UTF-8, trailing blanks cut; update() first.
  [[nodiscard]] std::string row(int r);
  // Every row, one line each; update() first.
  [[nodiscard]] std::string text();
  // Waits up to ms until some row holds `want`.
  [[nodiscard]] bool shows(std::string_view want, int ms);
  // How many rows hold `want` now.
  [[nodiscard]] int rows_with(std::string_view want);

 private:
  const platform::PtySession& s_;
  VTerm* vt_ = nullptr;
  int rows_, cols_;
  std::size_t seen_ = 0;  // output bytes taken in so far
};

}  // namespace demo
