#pragma once
// tarn's unattended operation: the timed commands of TARN.ACE and their
// log ace.log, programs run through the command processor, the scheduled
// shutdowns with their warnings, the stop files that stoptarn drops, and
// the announcements of announce-only nodes with announce.log.
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/file.h"

// How a program command runs.
inline constexpr int RUN_WAIT = 0;
inline constexpr int RUN_NOWAIT = 1;
inline constexpr int RUN_DETACH = 4;
inline constexpr int ACE_MAX_ENTRIES = 300;
inline constexpr int ACE_TEXT_MAX = 80;

struct ace_entry {
  int days[7] = {255, 255, 255, 255, 255, 255, 255};  // weekdays, 0 Sunday; 255 unused
  int hour = 255;
  int minute = 255;
  std::string command;  // an operator command, or '"' and a program text
  int mode = 255;       // program commands: RUN_*
};

// The scheduler's state beside the node table.
struct ace_state_t {
  std::vector<ace_entry> table;
  bool first_reading = true;  // immediate lines run only in the first reading
  platform::File log;         // ace.log
  bool log_tried = false;
  std::vector<pid_t> started;  // NOWAIT programs not yet reaped
};
[[nodiscard]] ace_state_t& ace_state();
void reset_ace();

// (Re)builds the table from TARN.ACE in the current directory.
void read_ace_file();
// One line of TARN.ACE (already normalised) into the table or run at
// once; false when it was reported and skipped.
bool read_ace_line(const std::string& line, int number);
// Blanks and tabs of a TARN.ACE line as the reader takes them: tabs as
// blanks, both ends trimmed, blanks around commas (outside quotes) gone.
[[nodiscard]] std::string normalise_ace_line(std::string line);
// 0 when the line's quotes and commas fit a form, else 1 after reporting.
[[nodiscard]] int count_ace_parms(const std::string& line, int number);
// The entries due this minute; called when the minute changes.
void run_due_ace();
// Runs the text through the command processor: the program's result
// code (WAIT), 0 once started (NOWAIT, DETACH), -1 when it did not start.
int run_command(const std::string& text, int mode);
// One scheduler message: the message line and ace.log.
void ace_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The node loop's steps, by node index.
void check_stop_file(int index);
void check_shutdown(int index);
void announce(int index);
void log_announce(int index);
