#pragma once
// PC colour numbers (0-15 foreground, 16-31 blinking; background 0-7) as
// the ANSI sequence that selects them on a caller's terminal.
#include <string>

[[nodiscard]] std::string pc_colour_sequence(int fore, int back);
