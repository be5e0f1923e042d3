#pragma once
// Reading one node's STARTUP file into its record image.
#include <istream>
#include <string_view>

#include "common/node_config.h"
#include "config/report.h"

struct reader_state {
  node_config& cfg;
  int node;
  report& out;
  int line = 0;          // every line read counts, comments and blank lines too
  int errors = 0;        // syntax errors
  bool fatal = false;    // an over-long result code: the whole run ends

  // "Error, line %d: <text> in STARTUP.%d\r\n", one syntax error.
  void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // A message given whole; one syntax error.
  void whole(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Handles one cleaned line that is neither empty nor a comment: finds its
// keyword and checks and stores the value.
void handle_startup_line(reader_state& s, std::string_view line);

// Reads the whole file: every line, then the two end checks and the
// summary line.  Answers the syntax-error count; s.fatal tells whether the
// run must end at once (nothing further is printed then).
int read_startup(std::istream& in, reader_state& s);
