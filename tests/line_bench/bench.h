#pragma once
// The line test bench: the session's output and input layer run over a
// real line, with the test as the caller at the far end.
//
// The test plays the supervisor: it writes the node's TARNINIT.n, loads
// it into the node's shared segment, puts the caller's record into the
// user segment (install_node) and starts the bench program, which
// attaches both as the session does, takes the line and runs the steps
// it is given, one argument each:
//   put TEXT | line TEXT | colour F,B | flush | clear      output
//   redraw                                                 the last screen again
//   get MAX | key | enter | more | correct                 input (answer reported)
//   set FLAG=0|1                                           session flags
//   waitin | sleep MS | flags | report TEXT                 pacing and reports
//   open_log | log TEXT | request TEXT                      activity log
//   show PATH | show_msg FROM,PATH | show_copy PATH,OUT    a display file, a message, a copy (reports shown=)
//   ask                                                    the questionnaire commands wired
//   filebase N                                             file base N made current
//   birthday                                               the birthday greeting
//   threads LIST (dcd,t,timer) | logon | end | end2 | hold  threads and the end
//   days                                                   report each period accounting
// TEXT takes the escapes \r \n \t \e \xNN \\.  Results go to the report
// file, one "key=value" line each.
#include <string>

#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/segment.h"

namespace bench {

// A node configuration the bench can run: node n, its directories in dir.
[[nodiscard]] node_config base_config(int node, const std::string& dir, bool pipe);
// A logged-on ordinary caller.
[[nodiscard]] user_rec base_user();

// Name of the bench's pipe for node n.
[[nodiscard]] std::string bench_pipe_name(int node);

struct installed {
  platform::Segment node_seg;
  platform::Segment user_seg;
  [[nodiscard]] node_config& cfg() const { return *node_seg.as<node_config>(); }
  [[nodiscard]] user_rec& user() const { return *user_seg.as<user_rec>(); }
};

// Writes TARNINIT.n in dir through the configuration writer, loads it back
// into "\sharemem\tarndat.<index>" and the user into
// "\sharemem\tarnuser.<n>", as the supervisor does before a call.
// Empty string on success, else what failed.
[[nodiscard]] std::string install_node(const std::string& dir, const node_config& cfg,
                                       const user_rec& user, installed& out);

// The bench program.
int run_line_bench(int argc, char** argv);

}  // namespace bench
