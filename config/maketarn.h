#pragma once
// maketarn: turns each node's STARTUP.n into TARNINIT.n, or lists a
// TARNINIT.n back as STARTUP text.  Works in the current directory.
#include <string>
#include <vector>

#include "config/report.h"

// Runs the program on its arguments (without the program name); answers
// the exit code.
[[nodiscard]] int run_maketarn(const std::vector<std::string>& args, report& out);
