#include "script/output_stmts.h"

#include <cstdint>

#include "common/datafile.h"
#include "common/file_layer.h"
#include "common/ftext.h"
#include "common/text.h"
#include "platform/file.h"
#include "script/db.h"
#include "script/runner.h"
#include "script/system_stmt.h"

namespace script {
namespace {

// The longest reply INPUT takes from one line.
constexpr std::size_t INPUT_REPLY_MAX = 80;

void put(int handle, std::string_view bytes) {
  std::size_t written = 0;
  (void)file_write(handle, bytes.data(), bytes.size(), written);  // write errors go unreported
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The variable number behind TALLY / STRING: its digits (none: -1), the
// value capped so that a long run cannot wrap into range.
int variable_number(std::string_view digits) {
  if (digits.empty() || !is_digit(digits[0])) return -1;
  int n = 0;
  for (std::size_t i = 0; i < digits.size() && is_digit(digits[i]); ++i)
    if (n < 1000) n = n * 10 + (digits[i] - '0');
  return n;
}

// An INPUT reply for a @TALLY: a digit, or '-' and at least one more
// character, then digits only.  An empty reply is 0.
bool numeric_reply(std::string_view reply) {
  if (reply.empty()) return true;
  if (!is_digit(reply[0]) && !(reply[0] == '-' && reply.size() > 1)) return false;
  for (std::size_t i = 1; i < reply.size(); ++i)
    if (!is_digit(reply[i])) return false;
  return true;
}

datafile_values values_of(const script_vars& vars) {
  datafile_values v;
  for (int i = 0; i < DATAFILE_VARS; ++i) {
    v.tally[i] = vars.tally[i];
    v.string[i] = vars.string[i];
  }
  return v;
}

}  // namespace

void log_write(exec_run& run, std::string_view text) {
  log_sinks& sink = run.sinks;
  if (sink.blog_width > 0) {
    std::string field(text.substr(0, std::size_t(sink.blog_width)));
    field.resize(std::size_t(sink.blog_width), '\0');
    put(run.log_stdout ? 1 : run.log_handle, field);
    sink.blog_width = 0;
  } else if (sink.slog_target >= 0) {
    run.vars.string[sink.slog_target] = std::string(text.substr(0, STRING_VAR_MAX));
    sink.slog_target = -1;
  } else if (sink.clog) {
    error_line(text);
    sink.clog = false;
  } else {
    write_log(run, text);
  }
}

void log_statement(pass_context& ctx, const std::string& line) {
  log_sinks& sink = ctx.run.sinks;
  std::string_view list = line;
  if (line.starts_with("LOG(")) {
    list.remove_prefix(4);
  } else if (line.starts_with("CLOG(")) {
    sink.clog = true;
    list.remove_prefix(5);
  } else {  // BLOG( and SLOG(: a number and a comma first
    list.remove_prefix(5);
    const std::size_t comma = list.find(',');
    if (comma == std::string_view::npos) return;
    const std::int32_t n = read_number(list.substr(0, comma));
    if (line[0] == 'B') {
      if (n < 0 || n > INT16_MAX) return;
      sink.blog_width = std::int16_t(n);
    } else {
      if (n < 0 || n >= VAR_COUNT) return;
      sink.slog_target = n;
    }
    list.remove_prefix(comma + 1);
  }
  // Any other list writes nothing; what it set waits for the next one.
  if (list.starts_with('"') || list.starts_with('@')) log_write(ctx.run, ctx.bind.log_format(list));
}

void input_statement(exec_run& run, std::string_view line) {
  const std::string_view rest = line.substr(6);  // behind "INPUT("
  if (!rest.starts_with('"')) return;
  const std::size_t end = rest.find("\",", 1);
  if (end == std::string_view::npos) return;
  put(2, "\r\n");
  put(2, rest.substr(1, end - 1));
  std::string_view target = rest.substr(end + 2);
  if (target.starts_with('@')) target.remove_prefix(1);
  const bool tally = target.starts_with("TALLY");
  if (!tally && !target.starts_with("STRING"))
    fail(str_printf("\r\n Syntax Error in \"INPUT\" statement - line %u", current_line_number(run)));
  const int n = variable_number(target.substr(tally ? 5 : 6));
  if (n < 0 || n >= VAR_COUNT)
    fail(str_printf("\r\n Syntax Error - %s not in range of 0 to 99. Line %u", tally ? "TALLY" : "STRING",
                    current_line_number(run)));
  for (;;) {
    std::string reply;
    (void)read_line(reply, INPUT_REPLY_MAX, 0);  // the end of the input is an empty reply
    put(2, "\r\n");
    upper_statement(reply);
    if (!tally) {
      run.vars.string[n] = reply.substr(0, STRING_VAR_MAX);
      return;
    }
    if (numeric_reply(reply)) {
      run.vars.tally[n] = read_number(reply);
      return;
    }
    error_line("\r\n\aNumeric Data Required, Re-enter: ");
  }
}

void save_data(exec_run& run, std::string_view name) {
  const std::string file = name.empty() ? run.datafile : datafile_name(name);
  const datafile_result r = write_datafile(file, values_of(run.vars));
  if (r.status != datafile_status::OK) fail(datafile_error_text(r, file));
}

void restore_data(exec_run& run, std::string_view name) {
  const std::string file = name.empty() ? run.datafile : datafile_name(name);
  datafile_values v = values_of(run.vars);
  const datafile_result r = read_datafile(file, STRING_VAR_MAX, v);
  // What the file assigned before a bad line is kept, as the file's lines
  // are taken one by one.
  for (int i = 0; i < DATAFILE_VARS; ++i) {
    run.vars.tally[i] = v.tally[i];
    run.vars.string[i] = v.string[i];
  }
  if (r.status == datafile_status::OK) return;
  error_line(datafile_error_text(r, file));
  if (r.status == datafile_status::BAD_ASSIGNMENT) error_line(r.line);
  throw exec_exit{1};
}

void add_output_statements(statement_table& table) {
  // The ')' may be left out of SNAP.
  table.snap = [](pass_context& ctx, const std::string& line) {
    write_snap(ctx.run, statement_argument(ctx, line, "SNAP(", false), false);
  };
  // Not remapped; a failure goes unreported.
  table.delete_file = [](pass_context& ctx, const std::string& line) {
    (void)platform::os_delete(datafile_name(statement_argument(ctx, line, "DELETE(", true)));
  };
  table.save_data = [](pass_context& ctx, const std::string& line) {
    save_data(ctx.run, statement_argument(ctx, line, "SAVE_DATA(", true));
  };
  table.restore_data = [](pass_context& ctx, const std::string& line) {
    restore_data(ctx.run, statement_argument(ctx, line, "RESTORE_DATA(", true));
  };
  table.system = [](pass_context& ctx, const std::string& line) {
    // Only what stands in the script itself is literal: a name's value,
    // or a name left as it was, never is.
    const bool literal = !std::string_view(line).substr(7).starts_with('@');
    system_statement(ctx.run.vars, statement_argument(ctx, line, "SYSTEM(", true), literal);
  };
  table.input = [](pass_context& ctx, const std::string& line) { input_statement(ctx.run, line); };
  table.clog = table.blog = table.slog = table.log = log_statement;
}

}  // namespace script
