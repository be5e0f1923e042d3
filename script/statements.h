#pragma once
// The statements of a record block that talk to the world outside the
// record (the LOG family, INPUT, SYSTEM, DELETE, the data file, SNAP).
// The record loop decides whether a line runs and which statement it is;
// the executor it then calls is looked up in the run's statement_table,
// so the output statements are added there without touching the loop.
// An executor that is not set makes its statement do nothing, except LOG,
// whose default writes the formatted line to the log.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace script {

struct exec_run;
class binding;
class database;

// What an executor works with: the run, the database being run, its
// binding (substitution, LOG formatter) and the record's number.
struct pass_context {
  exec_run& run;
  database& db;
  binding& bind;
  std::uint32_t record = 0;
};

// LINE: the statement as it runs (canonical form, subscripts resolved),
// its keyword included.
using statement_fn = std::function<void(pass_context&, const std::string& line)>;

struct statement_table {
  statement_fn snap;          // SNAP(
  statement_fn delete_file;   // DELETE(
  statement_fn save_data;     // SAVE_DATA(
  statement_fn restore_data;  // RESTORE_DATA(
  statement_fn system;        // SYSTEM(
  statement_fn input;         // INPUT(
  statement_fn clog;          // CLOG(
  statement_fn blog;          // BLOG(
  statement_fn slog;          // SLOG(
  statement_fn log;           // LOG(
};

// The state of the LOG family's sinks, reset with every pass (the CLOG
// flag is not).
struct log_sinks {
  std::int16_t blog_width = 0;
  int slog_target = -1;
  bool clog = false;
};

// The argument of a statement KEYWORD(...): the text behind KEYWORD, cut
// at its first ')'.  Without ')' a REQUIRED one gives "Syntax Error: Left
// ')' missing" and the run ends with 1; otherwise the rest of the line is
// taken.  An argument beginning with '@' is substituted by the binding;
// SUBSTITUTED, when given, tells whether that happened.
[[nodiscard]] std::string statement_argument(pass_context& ctx, const std::string& line, std::string_view keyword,
                                             bool required, bool* substituted = nullptr);

// TEXT and CR LF to the run's log (a file, or standard output).
void write_log(exec_run& run, std::string_view text);

}  // namespace script
