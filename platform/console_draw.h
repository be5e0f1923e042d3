#pragma once
// Drawing the cell buffer on a terminal: the sequences that bring what
// the terminal shows in line with the buffer, changed cells only.
#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {

// What the terminal shows, as far as we drew it.
struct TerminalView {
  std::vector<Cell> cells;
  bool valid = false;  // false: draw everything
  int attr = -1;       // attribute last selected, -1 unknown
  int cur_row = -1, cur_col = -1;
  bool type_valid = false;
  CursorType type;
  // The terminal's size; cells beyond it are not drawn (0: unknown, all are).
  int term_rows = 0, term_cols = 0;
};

// The SGR sequence that selects a PC attribute.
[[nodiscard]] std::string sgr_for_attr(std::uint8_t attr);

// Bytes to write so that the terminal shows `screen` with its cursor
// and cursor shape; updates `view`.
[[nodiscard]] std::string render_changes(const ScreenModel& screen, const CursorType& type,
                                         TerminalView& view, bool utf8);

// What takes a terminal's alternate screen for drawing, and what gives
// the terminal back after we drew on it (the shell's screen returns).
inline constexpr const char* ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
[[nodiscard]] std::string terminal_reset_sequence(int rows);

}  // namespace platform
