#pragma once
// The one-line printer of the sysop's record editors and the user
// printout: a record line to the caller's screen (labels in one colour,
// values in another) or, while a printout runs, into its file with each
// field on a line of its own.
#include <string_view>

#include "platform/rc.h"

// Separators inside a record line: two fields on one screen line; the
// second marks the field after it as one that means something else for a
// remote-mail account.
inline constexpr char FIELD_SEP = '\376';
inline constexpr char MAIL_SEP = '\375';

// Where record lines go: the screen (mode 0), or the printout's target
// (1 from its opening, 2 once its first record has been printed).
struct record_printout {
  int mode = 0;
  int handle = platform::NO_HANDLE;
};
[[nodiscard]] record_printout& printout();

// The longest line after its separators are expanded.
inline constexpr std::size_t RECORD_LINE_MAX = 133;

void print_record_line(std::string_view line);

// The session is ending (the line dropped, the time ran out): every
// question of the editors gives up, as input gives nothing more.
[[nodiscard]] bool call_gone();
