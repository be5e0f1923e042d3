#pragma once
// Display files that ask and remember: the N and Z questionnaire language
// with its arithmetic, the D, J and Y dates, the M file lookup, the answer
// files, the slot files of F and Q, the datafile of $ and &, and the
// character table xcmd.sub that translates STRING values.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_rec.h"

// N n and Z n with the text read after the argument: its terminator and
// everything up to and including the next ";".
void number_command(int n, std::string_view text);
void string_command(int n, std::string_view text);
// D F J M Q Y $ & by their letter.
void variable_command(char letter, int n);

// The operators of N n=(N a op b); false for an unknown operator.  Done
// in 64 bits and wrapped to 32, so no operand pair can trap: x / 0 and
// x % 0 are 0, INT32_MIN / -1 is INT32_MIN, INT32_MIN % -1 is 0.
[[nodiscard]] bool tally_operation(std::int32_t x, char op, std::int32_t y, std::int32_t& out);

// The answer file of the display being shown (display_name).
[[nodiscard]] std::string answer_file_name();
// Appends the label and TALLY n (STRING n) to the answer file PATH, after
// the caller's header when the display has not written it yet.
void log_number_answer(const std::string& path, std::string_view label, int n);
void log_string_answer(const std::string& path, std::string_view label, int n);
// The header block of the caller's particulars.
[[nodiscard]] std::string answer_header();

// F n ('W') and Q n ('R'): the slot file of variable set n; the open error
// or 0.
[[nodiscard]] int save_var_slot(int n, char mode);
// $ n and & n: the file named by STRING n.
void save_datafile(int n);
void load_datafile(int n);

// D, J and Y on STRING n.
void check_date(int n);
void date_to_days(int n);
void days_to_date(int n);

// M n: STRING n looked up in the current file base.
void file_lookup(int n);
// The file areas' lookup that M uses: the area letter with the record in
// FOUND, or 0 (none wired: nothing is found).
struct lookup_seams_t {
  char (*find_file)(std::string& spec, file_rec& found) = nullptr;
};
[[nodiscard]] lookup_seams_t& lookup_seams();

// Reads SESSION_DIR\xcmd.sub the first time of the session; true that
// first time.
bool load_xcmd_sub();
// One line of xcmd.sub: false when it maps nothing.
[[nodiscard]] bool xcmd_line(std::string_view line, int& from, int& to);
// Each character of the zero-terminated STRING value up to its end goes
// through the table (a mapping to 0 is not used).
void translate_string(char* text);

// The seams of the interpreter filled with the commands above.
void wire_display_ask();
// Part of reset_session.
void reset_display_ask();
