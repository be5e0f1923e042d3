#pragma once
// The statements that talk to the world outside the record: the LOG family
// (to the log, to standard error, as a fixed-width field or into a
// @STRING), INPUT from the keyboard, DELETE, SAVE_DATA and RESTORE_DATA
// over the @datafile form, and SNAP.  SYSTEM is in system_stmt.h.  Each
// is an executor of the record loop's statement table.
#include <string_view>

#include "script/statements.h"

namespace script {

struct exec_run;

// The executors of this file and SYSTEM into TABLE.
void add_output_statements(statement_table& table);

// One formatted text to its sink: a BLOG field, a @STRING, standard error
// or the log.
void log_write(exec_run& run, std::string_view text);

// LOG(, CLOG(, BLOG( and SLOG(: LINE is the whole statement.  The sink is
// set as the statement asks; the list is formatted and written only when
// it begins with a double quote or '@'.
void log_statement(pass_context& ctx, const std::string& line);

// INPUT(: the prompt on standard error, the reply from standard input
// into a @TALLY or @STRING.
void input_statement(exec_run& run, std::string_view line);

// The 200 variables to the file NAME, or from it; an empty NAME is the
// @datafile of the command line.  Failures end the run.
void save_data(exec_run& run, std::string_view name);
void restore_data(exec_run& run, std::string_view name);

}  // namespace script
