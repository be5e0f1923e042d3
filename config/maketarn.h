#pragma once
// maketarn: turns each node's STARTUP.n into TARNINIT.n, or lists a
// TARNINIT.n back as STARTUP text.  Works in the current directory.
#include <string>
#include <vector>

#include "config/report.h"

struct node_config;

// Compiles STARTUP text of node NODE into CFG as maketarn would write it
// (defaults, reading, checks, run-time part cleared), without touching any
// file; the messages go to OUT.  True when maketarn would write the record.
// For fixtures that need a node configuration in memory.
[[nodiscard]] bool compile_startup(const std::string& text, int node, node_config& cfg,
                                   report& out);

// Runs the program on its arguments (without the program name); answers
// the exit code.
[[nodiscard]] int run_maketarn(const std::vector<std::string>& args, report& out);
