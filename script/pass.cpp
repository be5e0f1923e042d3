/*
 * Runs one block of script statements against the records of a database, one record after another.
 * run_pass reads a record, draws lines from line_reader, which keeps them split and classified by
 * image position, and hands them by kind to the flow functions, the evaluation or an executor of
 * the statement table. The image's position serves as the program counter, while the flow state
 * holds the calls and brace depth. A line that changes the record has it written back before the
 * next line is taken. Errors and EXIT leave by exception.
 */
#include "script/pass.h"

#include <charconv>
#include <cstring>

#include "common/text.h"
#include "script/flow.h"
#include "script/runner.h"
#include "script/statements.h"

namespace script {
namespace {

// What a line is, found once for every line of the block (subscripts do
// not change it: they stand inside the line).
enum class line_kind : std::uint8_t {
  // These four are acted on even in a branch not taken, since the brace depth must be kept there
  // too.
  close, else_, if_line, while_line,  // the brace lines
  hash, executor, return_value, return_plain, call, goto_, exit_, label, setrec, assignment,
};

struct classified {
  // Kept beside the kind, not in it: run_pass acts on these flags first and then still takes the
  // line through the dispatch by its kind.
  bool fstart = false, fstop = false;
  line_kind kind = line_kind::assignment;
  statement_fn statement_table::*executor = nullptr;
  bool quiet = false;  // an executor that touches nothing but the log file
};

// The tests in the order of the dispatch: the brace lines first, then
// what a running line is.
classified classify(const std::string& line) {
  classified c;
  c.fstart = line.starts_with("FSTART:");
  c.fstop = line.starts_with("FSTOP:");
  auto executor = [&c](statement_fn statement_table::*fn, bool quiet = false) {
    c.kind = line_kind::executor;
    c.executor = fn;
    c.quiet = quiet;
  };
  // A closing brace at the end wins over whatever the line begins with; }ELSE{ escapes this test
  // by ending in '{'. The order decides doubtful lines: LOG(X: is still LOG, as the general label
  // test comes later, but SETREC(5): is a label, as SETREC is tried behind that test.
  if (line.ends_with('}')) c.kind = line_kind::close;
  else if (line.starts_with("}ELSE{")) c.kind = line_kind::else_;
  else if ((line.starts_with("IF(") || line.starts_with("WHILE(")) && line.ends_with(':')) c.kind = line_kind::label;
  else if (line.starts_with("IF(")) c.kind = line_kind::if_line;
  else if (line.starts_with("WHILE(")) c.kind = line_kind::while_line;
  else if (line[0] == '#') c.kind = line_kind::hash;
  else if (line.starts_with("SNAP(")) executor(&statement_table::snap);
  else if (line.starts_with("RETURN(")) c.kind = line_kind::return_value;
  else if (line == "RETURN") c.kind = line_kind::return_plain;
  else if (line.starts_with("CALL(")) c.kind = line_kind::call;
  else if (line.starts_with("DELETE(")) executor(&statement_table::delete_file);
  else if (line.starts_with("SAVE_DATA(")) executor(&statement_table::save_data);
  else if (line.starts_with("RESTORE_DATA(")) executor(&statement_table::restore_data);
  else if (line.starts_with("SYSTEM(")) executor(&statement_table::system);
  else if (line.starts_with("GOTO")) c.kind = line_kind::goto_;
  else if (line.starts_with("EXIT(")) c.kind = line_kind::exit_;
  else if (line.starts_with("INPUT(")) executor(&statement_table::input);
  else if (line.starts_with("CLOG(")) executor(&statement_table::clog);
  else if (line.starts_with("BLOG(")) executor(&statement_table::blog, true);
  else if (line.starts_with("SLOG(")) executor(&statement_table::slog, true);
  else if (line.starts_with("LOG(")) executor(&statement_table::log, true);
  else if (line.ends_with(':')) c.kind = line_kind::label;
  else if (line.starts_with("SETREC(")) c.kind = line_kind::setrec;
  return c;
}

// Only notes the record to go to; run_pass jumps when the present record's lines are done, so
// statements behind SETREC still run and a later SETREC replaces an earlier one.
void setrec_statement(pass_context& ctx, const std::string& line, std::int64_t& setrec) {
  const std::string arg = statement_argument(ctx, line, "SETREC(", false);
  const std::int32_t n = read_number(arg);
  const script_vars& vars = ctx.run.vars;
  if (n < 0 || std::uint32_t(n) > vars.hirec)
    fail(ctx.run, str_printf("Error: SETREC(%ld) not in range of 0 to %ld", long(n), long(vars.hirec)));
  setrec = n;
}

// Exits even when the argument is malformed: EXIT(3 without its ')' reports the error and still
// gives 3, while EXIT(-1) reports one and gives 0. A name's value is not put to the digit test.
[[noreturn]] void exit_statement(pass_context& ctx, const std::string& line) {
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

// Gives the text between KEYWORD and the first ')', quotes left on, or the value when it is a name
// beginning with '@'. LINE must begin with KEYWORD, as only its length is used. Without a ')' the
// run ends if REQUIRED is set; otherwise the rest of the line is the argument.
std::string statement_argument(pass_context& ctx, const std::string& line, std::string_view keyword,
                               bool required, bool* substituted) {
  std::string arg = line.substr(std::min(line.size(), keyword.size()));
  const std::size_t close = arg.find(')');
  if (close != std::string::npos) arg.resize(close);
  else if (required) fail(ctx.run, str_printf("Syntax Error: Left ')' missing: \"%s\"", line.c_str()));
  const bool sub = arg.starts_with('@') && ctx.bind.substitute(arg, 0);
  if (substituted) *substituted = sub;
  return arg;
}

void write_log(exec_run& run, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  // With neither standard output nor an open log file the text is dropped, and a failed write goes
  // unreported.
  if (run.log_stdout) {
    console_text(line);
  } else if (run.log_handle != platform::NO_HANDLE) {
    std::size_t put = 0;
    (void)file_write(run.log_handle, line.data(), line.size(), put);
  }
}

namespace {

// The lines of the block as read from the image, kept by their position:
// every record reads the same lines again.  A one-line block gives its
// lines one by one; the ones still to come are given while the script
// stands right behind that line at the same call depth (a GOTO or RETURN
// out of the body drops them, a CALL from it keeps them for its return).
class line_reader {
 public:
  struct line_read {
    const classified* what = nullptr;  // null at the end of the image
    std::uint32_t key = 0;             // names the line for the evaluation's store
    bool in_body = false;              // a statement of a one-line block's body
  };

  // One slot for each byte position and one more, so that the very end is a valid index too; -1
  // marks a place not read yet.
  explicit line_reader(script_image& image) : image_(image), slot_(std::size_t(image.length()) + 1, -1) {}

  // LINE receives a copy, because run_pass resolves subscripts in it and the stored text must stay
  // as read. The returned pointer stays good when lines_ grows: moving an entry does not move the
  // parts it holds.
  line_read next(std::string& line, std::size_t call_depth) {
    while (!pending_.empty()) {
      pending& p = pending_.back();
      // While the parts are given out the image stands behind the whole line, so another position
      // at the same depth means a jump out of the body.
      if (image_.tell() == p.resume_at && call_depth == p.calls) {
        const entry& e = lines_[p.slot];
        const part& l = e.parts[p.next];
        // e and l refer into lines_, not to p, so they outlive this pop.
        if (++p.next == e.parts.size()) pending_.pop_back();
        line = l.text;
        return {&l.what, l.key, true};
      }
      if (call_depth > p.calls) break;
      pending_.pop_back();
    }
    const std::uint32_t at = image_.tell();
    std::int32_t& slot = slot_[at];
    if (slot < 0) {
      entry e;
      std::string text;
      if (image_.read_line(text, STATEMENT_READ) == 0) return {};
      e.next = image_.tell();
      for (std::string& l : block_lines(text)) {
        part pt;
        // Must come before the move below, which takes the text out of l.
        pt.what = classify(l);
        pt.text = std::move(l);
        // Counted over the whole reader, so a part keeps its key from record to record and shares
        // it with no other.
        pt.key = keys_++;
        e.parts.push_back(std::move(pt));
      }
      slot = std::int32_t(lines_.size());
      lines_.push_back(std::move(e));
    }
    const entry& e = lines_[std::size_t(slot)];
    // A stored line was not read just now, so the image is moved on to where reading it left off.
    image_.seek(e.next);
    // Part 0 is returned below, so the waiting ones start at 1: a block of three parts gives one
    // here and two from the loop above.
    if (e.parts.size() > 1) pending_.push_back({std::size_t(slot), 1, e.next, call_depth});
    line = e.parts[0].text;
    return {&e.parts[0].what, e.parts[0].key, false};
  }

 private:
  struct part {
    std::string text;
    classified what;
    std::uint32_t key = 0;
  };
  struct entry {
    std::vector<part> parts;
    std::uint32_t next = 0;
  };
  struct pending {
    std::size_t slot = 0, next = 0;
    std::uint32_t resume_at = 0;
    std::size_t calls = 0;
  };
  script_image& image_;
  std::vector<std::int32_t> slot_;
  std::vector<entry> lines_;
  std::vector<pending> pending_;
  std::uint32_t keys_ = 0;
};

// "Record: J of LAST\r".
void progress(exec_run& run, std::uint32_t j, std::uint32_t last) {
  // Long enough: 8 characters, ten digits, 4 characters, ten digits and the carriage return make
  // 33 at most. No null ends the text; its length comes from p.
  char text[48] = "Record: ";
  char* p = text + 8;
  p = std::to_chars(p, text + sizeof text, j).ptr;
  std::memcpy(p, " of ", 4);
  p = std::to_chars(p + 4, text + sizeof text, last).ptr;
  *p++ = '\r';
  progress_line(run, std::string_view(text, std::size_t(p - text)));
}

// An executor of the table, with the console and the file brought up to
// date first (it may write to the console, run another program, wait).
void call_executor(pass_context& ctx, const classified& c, const std::string& line) {
  // With the log on standard output even a quiet executor shares the console with the progress
  // text.
  if (!c.quiet || ctx.run.log_stdout) {
    flush_progress(ctx.run);
    ctx.db.forget_read_ahead();
  }
  // A statement whose table entry is empty does nothing.
  const statement_fn& fn = ctx.run.statements.*c.executor;
  if (fn) fn(ctx, line);
}

}  // namespace

void run_pass(exec_run& run, database& db) {
  script_vars& vars = run.vars;
  flow_state& flow = run.flow;
  const std::uint32_t count = db.count();
  vars.lorec = 0;
  vars.hirec = count - 1;
  console_text("                              \r");
  std::uint32_t first = 0, end = count;
  db.pass_range(run, count, first, end);
  scan_labels(run);
  if (first >= end) {  // no record runs a statement
    skip_block(run);
    return;
  }
  binding bind(db, vars, run.today);
  pass_context ctx{run, db, bind, first};
  line_reader reader(run.image);
  // -1 means that no jump is asked for.
  std::int64_t setrec = -1;
  std::string line;
  for (std::uint32_t j = first; j < end; ++j) {
    ctx.record = j;
    vars.thisrec = j;
    if (!run.log_stdout) progress(run, j, count - 1);
    // A record not read whole is never run with another one's contents.
    if (db.read(j) != 0)
      fail(run, str_printf("Error - Can't read record %lu of %s", static_cast<unsigned long>(j),
                           std::string(db.file_name()).c_str()));
    db.after_read(run, j);
    db.take_copy();
    for (;;) {
      // Taken before the reader moves on, as a WHILE needs the position of its own line to come
      // back to. For a body part it is already behind the line, hence the refusal below.
      const std::uint32_t line_start = run.image.tell();
      const line_reader::line_read got = reader.next(line, flow.calls.size());
      const classified* what = got.what;
      if (!what) break;
      // A loop goes back to a line of the image, which a body's WHILE is not.
      if (got.in_body && what->kind == line_kind::while_line)
        fail(run, str_printf("Syntax Error in \"WHILE\" statement - line %u", current_line_number(run)));
      if (what->fstart) skip_function_body(run, line.substr(7));
      else if (what->fstop) return_from_function(run, line.substr(6));
      const line_kind kind = what->kind;
      // Braces are matched in dead code too: an IF or WHILE with '{' there opens a dead level
      // without evaluating its condition, so that its '}' closes that level and not the branch
      // around it. Live ones go on to the switch.
      bool brace_only = true;
      if (kind == line_kind::close) close_level(run);
      else if (kind == line_kind::else_) else_branch(run);
      else if ((kind == line_kind::if_line || kind == line_kind::while_line) && line.ends_with('{') &&
               !flow.executing())
        open_dead_level(run);
      else
        brace_only = false;
      if (brace_only || !flow.executing()) {
        if (vars.pending_set) apply_pending(vars);
        continue;
      }
      if (line.find('[') != std::string::npos && !resolve_subscripts(line, vars)) {
        flush_progress(run);
        error_line("\r\nRuntime Error - Subscript Out of Range: \r\n");
        fail(line);
      }
      bool end_of_record = false, change_test = true;
      switch (kind) {
        case line_kind::hash:
          if (line != "#STOP") fail(run, str_printf("Invalid '#' statement in line %u", current_line_number(run)));
          // The last record returns here, ahead of the brace check and of any SETREC jump, leaving
          // the script behind #STOP. The 64-bit sum cannot wrap at the highest record number.
          if (std::uint64_t(j) + 1 >= end) {
            flush_progress(run);
            run.pass_finished = true;
            return;
          }
          // A level still open would be carried into the next record's run of the block.
          if (flow.depth != 0)
            fail(run, str_printf("Brace mismatch - matching } not found - line %u reached", current_line_number(run)));
          run.image.seek(run.block_start);
          end_of_record = true;
          change_test = false;
          break;
        case line_kind::executor: call_executor(ctx, *what, line); break;
        case line_kind::return_value: return_value_statement(run, bind, line); break;
        case line_kind::return_plain: return_from_function(run, ""); break;
        case line_kind::call: call_statement(run, bind, line); break;
        case line_kind::goto_:
          goto_statement(run, line);
          change_test = false;
          break;
        case line_kind::exit_:
          flush_progress(run);
          // No break is needed, as exit_statement never returns.
          exit_statement(ctx, line);
        case line_kind::label: break;
        case line_kind::while_line: while_statement(run, bind, line, line_start, got.key); break;
        case line_kind::setrec: setrec_statement(ctx, line, setrec); break;
        case line_kind::if_line: if_statement(run, bind, line, got.key); break;
        default: (void)bind.evaluate(line, false, got.key); break;
      }
      // Written right behind the line that changed it, so an EXIT or error on a later line does
      // not lose the change.
      if (change_test && db.changed()) {
        if (db.write(j) != 0)
          fail(run, str_printf("Error - Can't write record %lu of %s", static_cast<unsigned long>(j),
                               std::string(db.file_name()).c_str()));
        db.after_write(run, j);
      }
      if (vars.pending_set) apply_pending(vars);
      if (end_of_record) break;
    }
    if (setrec >= 0) {
      // One less, because the loop adds one: SETREC(5) sets 4 and the next round runs 5. SETREC(0)
      // wraps to the highest number and the increment brings it back to 0. A target at or beyond
      // END finishes the pass.
      j = std::uint32_t(setrec) - 1;
      setrec = -1;
    }
  }
  flush_progress(run);
  run.pass_finished = true;
}

}  // namespace script
