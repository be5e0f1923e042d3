#pragma once
// SYSTEM(: another program run while the script waits for it.
#include <string_view>

#include "script/vars.h"

namespace script {

// Runs COMMAND (a leading double quote dropped, cut at the next one): the
// program is the text before the first blank, its arguments the text
// behind it, split into separate words; no shell sees them.  Only a
// command written as it stands in the script (LITERAL) may name the
// system's command interpreter ("cmd.exe /c ..."), which then runs the
// configured shell; a command that came from an @-name never does.  The
// child inherits none of the run's files and is asked every 400 ms whether
// it has ended; @RESULTCODE gets its exit code, or -1 (with an error line)
// when it could not be started.
void system_statement(script_vars& vars, std::string_view command, bool literal);

}  // namespace script
