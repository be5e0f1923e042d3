#pragma once
// The header statements of a script; each takes the text behind its
// keyword.  Every failure ends the run (exec_exit) after its error line.
#include <string>

#include "script/runner.h"

namespace script {

void config_file_statement(exec_run& run, const std::string& name);
void log_file_statement(exec_run& run, const std::string& operand);
void database_statement(exec_run& run, const std::string& operand);
void start_statement(exec_run& run, const std::string& operand);

// Closes the log unless it is standard output.
void close_log(exec_run& run);

}  // namespace script
