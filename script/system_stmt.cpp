/*
 * Starts a program for a script, waits until it ends and stores its exit code in the script's
 * variables. The command is split at its first blank, started asynchronously, then polled by
 * process id.
 */
#include "script/system_stmt.h"

#include <string>

#include "common/datafile.h"
#include "common/run_program.h"
#include "common/text.h"
#include "platform/process.h"
#include "script/runner.h"

namespace script {
namespace {

constexpr long POLL_MS = 400;

}  // namespace

void system_statement(script_vars& vars, std::string_view command, bool literal) {
  std::string text = datafile_name(command);
  // Guarantees a blank to split at: "PROG" gives program "PROG" and arguments of two blanks.
  if (text.find(' ') == std::string::npos) text += "   ";
  const std::size_t blank = text.find(' ');
  const std::string program = text.substr(0, blank);
  const std::string arguments = text.substr(blank + 1);
  run_options how;
  how.shell_mapping = literal;
  result_codes codes;
  std::string failed;
  const platform::rc_t rc =
      run_program(&failed, EXEC_ASYNCRESULT, arguments, "", &codes, program, how);
  if (rc != platform::NO_ERROR) {
    vars.resultcode = -1;
    error_line(str_printf("\r\n<< DosExecPgm(%s,%s) returned %u >>\r\n", program.c_str(),
                          arguments.c_str(), unsigned(rc)));
    return;
  }
  const pid_t pid = pid_t(codes.code_terminate);
  int exit_code = 0;
  platform::rc_t waited;
  do waited = platform::wait_process(pid, POLL_MS, exit_code);
  while (waited == platform::ERROR_CHILD_NOT_COMPLETE);
  // The exit code is narrowed to 16 bits; a wait that ends in an error gives -1.
  vars.resultcode = waited == platform::NO_ERROR ? std::int16_t(exit_code) : std::int16_t(-1);
}

}  // namespace script
