#include "script/pass.h"

#include "common/text.h"
#include "script/flow.h"
#include "script/runner.h"
#include "script/statements.h"

namespace script {
namespace {

// The statements in the order a running line is matched against them
// (after '#', before the label, WHILE, SETREC, IF and assignment tests).
struct prefixed {
  std::string_view keyword;
  statement_fn statement_table::*executor;
};
constexpr prefixed OUTPUT_STATEMENTS_FIRST[] = {
    {"SNAP(", &statement_table::snap},
};
constexpr prefixed OUTPUT_STATEMENTS[] = {
    {"DELETE(", &statement_table::delete_file},   {"SAVE_DATA(", &statement_table::save_data},
    {"RESTORE_DATA(", &statement_table::restore_data}, {"SYSTEM(", &statement_table::system},
};
constexpr prefixed LOG_STATEMENTS[] = {
    {"INPUT(", &statement_table::input}, {"CLOG(", &statement_table::clog}, {"BLOG(", &statement_table::blog},
    {"SLOG(", &statement_table::slog},   {"LOG(", &statement_table::log},
};

bool run_prefixed(pass_context& ctx, const std::string& line, std::span<const prefixed> table) {
  for (const prefixed& p : table) {
    if (!line.starts_with(p.keyword)) continue;
    const statement_fn& fn = ctx.run.statements.*p.executor;
    if (fn) fn(ctx, line);
    return true;
  }
  return false;
}

void setrec_statement(pass_context& ctx, const std::string& line, std::int64_t& setrec) {
  const std::string arg = statement_argument(ctx, line, "SETREC(", false);
  const std::int32_t n = read_number(arg);
  const script_vars& vars = ctx.run.vars;
  if (n < 0 || std::uint32_t(n) > vars.hirec)
    fail(str_printf("Error: SETREC(%ld) not in range of 0 to %ld", long(n), long(vars.hirec)));
  setrec = n;
}

void exit_statement(pass_context& ctx, const std::string& line) {
  exec_run& run = ctx.run;
  std::string arg = line.substr(5);
  const std::size_t close = arg.find(')');
  if (close == std::string::npos)
    error_line(str_printf("Syntax Error in \"EXIT\" line %u. \")\" missing, assumed present.",
                          current_line_number(run)));
  else
    arg.resize(close);
  if (arg.starts_with('@')) {
    (void)ctx.bind.substitute(arg, 0);
  } else if (arg.empty() || arg[0] < '0' || arg[0] > '9') {
    error_line(str_printf("Syntax Error in \"EXIT\" line %u. Non-digit exit code, assuming 0.",
                          current_line_number(run)));
    throw exec_exit{0};
  }
  throw exec_exit{read_number(arg)};
}

}  // namespace

std::string statement_argument(pass_context& ctx, const std::string& line, std::string_view keyword,
                               bool required, bool* substituted) {
  std::string arg = line.substr(std::min(line.size(), keyword.size()));
  const std::size_t close = arg.find(')');
  if (close != std::string::npos) arg.resize(close);
  else if (required) fail(str_printf("Syntax Error: Left ')' missing: \"%s\"", line.c_str()));
  const bool sub = arg.starts_with('@') && ctx.bind.substitute(arg, 0);
  if (substituted) *substituted = sub;
  return arg;
}

void write_log(exec_run& run, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  if (run.log_stdout) {
    console_text(line);
  } else if (run.log_handle != platform::NO_HANDLE) {
    std::size_t put = 0;
    (void)file_write(run.log_handle, line.data(), line.size(), put);
  }
}

void run_pass(exec_run& run, database& db) {
  script_vars& vars = run.vars;
  flow_state& flow = run.flow;
  const std::uint32_t count = db.count();
  vars.lorec = 0;
  vars.hirec = count - 1;
  console_text("                              \r");
  std::uint32_t first = 0, end = count;
  db.pass_range(run, count, first, end);
  if (first >= end) {  // no record runs a statement
    skip_block(run);
    return;
  }
  binding bind(db, vars, run.today);
  pass_context ctx{run, db, bind, first};
  std::int64_t setrec = -1;
  std::string line;
  for (std::uint32_t j = first; j < end; ++j) {
    ctx.record = j;
    vars.thisrec = j;
    if (!run.log_stdout)
      console_text(str_printf("Record: %lu of %lu\r", static_cast<unsigned long>(j),
                              static_cast<unsigned long>(count - 1)));
    // A record not read whole is never run with another one's contents.
    if (db.read(j) != 0)
      fail(str_printf("Error - Can't read record %lu of %s", static_cast<unsigned long>(j),
                      std::string(db.file_name()).c_str()));
    db.after_read(run, j);
    db.take_copy();
    for (;;) {
      const std::uint32_t line_start = run.image.tell();
      if (run.image.read_line(line, STATEMENT_READ) == 0) break;
      bool done = false;
      if (line.ends_with('}')) {
        close_level(run);
        done = true;
      } else if (line.starts_with("}ELSE{")) {
        else_branch(run);
        done = true;
      } else if ((line.starts_with("IF(") || line.starts_with("WHILE(")) && line.ends_with('{') &&
                 !flow.executing()) {
        open_dead_level(run);
        done = true;
      }
      if (done || !flow.executing()) {
        if (vars.pending_set) apply_pending(vars);
        continue;
      }
      if (!resolve_subscripts(line, vars)) {
        error_line("\r\nRuntime Error - Subscript Out of Range: \r\n");
        fail(line);
      }
      bool end_of_record = false, change_test = true;
      if (line[0] == '#') {
        if (line != "#STOP") fail(str_printf("Invalid '#' statement in line %u", current_line_number(run)));
        if (std::uint64_t(j) + 1 >= end) {
          run.pass_finished = true;
          return;
        }
        if (flow.depth != 0)
          fail(str_printf("Brace mismatch - matching } not found - line %u reached", current_line_number(run)));
        run.image.seek(run.block_start);
        end_of_record = true;
        change_test = false;
      } else if (run_prefixed(ctx, line, OUTPUT_STATEMENTS_FIRST)) {
      } else if (run_prefixed(ctx, line, OUTPUT_STATEMENTS)) {
      } else if (line.starts_with("EXIT(")) {
        exit_statement(ctx, line);
      } else if (run_prefixed(ctx, line, LOG_STATEMENTS)) {
      } else if (line.ends_with(':')) {
      } else if (line.starts_with("WHILE(")) {
        while_statement(run, bind, line, line_start);
      } else if (line.starts_with("SETREC(")) {
        setrec_statement(ctx, line, setrec);
      } else if (line.starts_with("IF(")) {
        if_statement(run, bind, line, line_start);
      } else {
        (void)bind.evaluate(line, false, line_start);
      }
      if (change_test && db.changed()) {
        if (db.write(j) != 0)
          fail(str_printf("Error - Can't write record %lu of %s", static_cast<unsigned long>(j),
                          std::string(db.file_name()).c_str()));
        db.after_write(run, j);
      }
      if (vars.pending_set) apply_pending(vars);
      if (end_of_record) break;
    }
    if (setrec >= 0) {
      j = std::uint32_t(setrec) - 1;
      setrec = -1;
    }
  }
  run.pass_finished = true;
}

}  // namespace script
