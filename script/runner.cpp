/*
 * Runs a script from command line to exit code. tarnexec fills in the hooks and statements the
 * caller left empty, start_up reads the arguments and loads the script into the image, and
 * header_loop then walks the lines outside the record blocks. One exec_run carries the state
 * through these steps: open files, header names, image position and gathered progress text. A pass
 * leaves pass_finished set, and the next header line read then closes that group's files. Errors
 * travel as exec_exit, which tarnexec turns into the return value.
 */
#include "script/runner.h"

#include <algorithm>
#include <charconv>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/ftext.h"
#include "common/remap.h"
#include "common/text.h"
#include "platform/clock.h"
#include "script/headers.h"
#include "script/file_db.h"
#include "script/msg_pass.h"
#include "script/output_stmts.h"
#include "script/rje_db.h"
#include "script/usechart_db.h"
#include "script/user_db.h"
#include "script/db.h"
#include "script/today.h"

namespace script {

namespace {

void write_std(int handle, std::string_view text) {
  // Text and line end are joined first so that they go out in one write.
  std::string line(text);
  line += "\r\n";
  std::size_t put = 0;
  (void)file_write(handle, line.data(), line.size(), put);
}

// "X" -> "X.VEX"; the dot is looked for in the file name only, so a
// directory such as ".." does not count as an extension.
void script_names(const std::string& arg, exec_run& run) {
  run.script_name = arg;
  upper_string(run.script_name);
  // Without a separator find_last_of gives npos, and adding 1 wraps it to 0, so the whole argument
  // is the file name. "..\jobs" becomes "..\JOBS.VEX" with base "..\JOBS"; "A.B.C" keeps its name
  // and has base "A".
  const std::size_t name_at = run.script_name.find_last_of("\\/") + 1;
  const std::size_t dot = run.script_name.find('.', name_at);
  if (dot == std::string::npos) run.script_name += ".VEX";
  run.base_name = run.script_name.substr(0, run.script_name.find('.', name_at));
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The @-names of the five databases, which no EQUATE may take.
void fill_at_names(exec_run& run) {
  // These objects are built only to be asked for their names. run.today has to be set before this
  // point, as two of them take it.
  msg_database msg(run.msg_dat);
  user_database user(run);
  file_database file(run.file_dat);
  rje_database rje(run.rje_dat, run.today);
  usechart_database usechart(run.usechart_dat, run.today);
  run.at_names.clear();
  // A name that several databases share is entered once, at its first appearance in this order.
  for (const database* db : std::initializer_list<const database*>{&user, &msg, &file, &rje, &usechart})
    for (const db_name& n : db->names())
      if (std::find(run.at_names.begin(), run.at_names.end(), n.name) == run.at_names.end())
        run.at_names.emplace_back(n.name);
}

// Reads the script whole and builds the image.
void load(exec_run& run, int handle) {
  fill_at_names(run);
  const std::uint32_t size = file_size(handle);
  // Checked before the buffer is allocated; a script of exactly SCRIPT_MAX_BYTES is still
  // accepted.
  if (size > SCRIPT_MAX_BYTES) fail("Error: source file exceeds 64000 bytes\r\n");
  std::string source(size, '\0');
  std::size_t got = 0;
  // A failed read counts as an empty script, and a short one is cut to the bytes received, so the
  // filling NULs of the buffer never reach load_script.
  if (file_read(handle, source.data(), size, got) != 0) got = 0;
  source.resize(got);
  load_error error;
  if (!load_script(source, run.at_names, run.image, run.aliases, error)) {
    // A load error can have several lines, so they are written one by one and the exit is thrown
    // here instead of through fail.
    for (const std::string& l : error.lines) error_line(l);
    throw exec_exit{1};
  }
  // Refused before any record is touched.
  if (const std::string refused = check_block_statements(run.image); !refused.empty()) fail(refused);
}

void start_up(const std::vector<std::string>& args, exec_run& run) {
  console_line(str_printf("TARNEXEC - Version %s", TARN_VERSION_TEXT));
  console_line("");
  // Set before load, which hands the day count to the databases it builds.
  run.today = today_day_count();
  if (args.empty()) {
    console_line("\r\nSyntax:  TARNEXEC  [d:][path]filename[.ext]  [userid]  [@datafile]\r\n");
    console_line("\r\n         Default filename extension is .VEX (Vorlan EXecutable)\r\n");
    throw exec_exit{1};
  }
  script_names(args[0], run);
  int handle = platform::NO_HANDLE;
  const rc_t rc = open_file(run.script_name, handle, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                            platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE);
  if (rc != 0) {
    console_line(str_printf("Error %u opening script file \"%s\"", unsigned(rc), run.script_name.c_str()));
    throw exec_exit{1};
  }
  // The second argument is either "@datafile" or a user number. It may be left out, in which case
  // userid stays -1.
  if (args.size() > 1) {
    const std::string& second = args[1];
    if (!second.empty() && second[0] == '@') {
      run.datafile = second.substr(1);
    } else {
      std::int32_t n = -1;
      const auto [end, ec] = std::from_chars(second.data(), second.data() + second.size(), n);
      // from_chars alone would take "-5" and would stop quietly in "12x"; the digit test refuses
      // both. The error code catches what is too large for 32 bits, such as "2147483648".
      if (!all_digits(second) || ec != std::errc() || end != second.data() + second.size()) {
        console_line(str_printf("Invalid parm \"%s\"  (not numeric)\r\n", second.c_str()));
        throw exec_exit{1};
      }
      run.userid = n;
    }
  }
  // A data file given here replaces one given as the second argument.
  if (args.size() > 2 && !args[2].empty() && args[2][0] == '@') run.datafile = args[2].substr(1);
  if (!run.datafile.empty() && !file_exists(run.datafile))
    fail(str_printf("Error: Init File \"%s\" does not exist", run.datafile.c_str()));
  load(run, handle);
  (void)close_file(handle);
}

// The files of the group just run closed, and its header state cleared.
void end_group(exec_run& run) {
  // DB refers to run.database_name itself, so the comparisons have to be done before that name is
  // cleared below.
  const std::string& db = run.database_name;
  if (db == "USER") {
    (void)run.user_dat.close();
    (void)run.user_keys.close();
  } else if (db == "FILE") {
    (void)run.file_dat.close();
  } else if (db == "MSG") {
    (void)run.msg_dat.close();
  } else if (db == "RJE") {
    (void)run.rje_dat.close();
  } else if (db == "USECHART") {
    (void)run.usechart_dat.close();
  }
  close_log(run);
  run.config_name.clear();
  run.log_name.clear();
  run.database_name.clear();
  run.block_open = false;
  run.pass_finished = false;
}

void clean_header_line(std::string& line) {
  normalise_line(line);
  upper_statement(line);
  // A quoted operand keeps the blanks inside its quotes; without a quote all spaces can go.
  if (line.find('"') == std::string::npos) remove_spaces(line);
  else remove_blanks_outside_quotes(line);
}

void fill_default_statements(statement_table& statements) {
  // The output statements are entered first, and LOG gets its default only if it is still unset.
  add_output_statements(statements);
  if (!statements.log)
    statements.log = [](pass_context& ctx, const std::string& line) {
      // Drops the four characters "LOG(", so LOG("a") reaches the formatter as "a" in its quotes
      // with the closing parenthesis.
      write_log(ctx.run, ctx.bind.log_format(std::string_view(line).substr(4)));
    };
}

// Fills only empty members, so a caller can replace one pass and keep the defaults for the others.
void fill_default_hooks(pass_hooks& hooks) {
  if (!hooks.msg_pass) hooks.msg_pass = run_msg_pass;
  if (!hooks.user_pass) hooks.user_pass = run_user_pass;
  if (!hooks.file_pass) hooks.file_pass = run_file_pass;
  if (!hooks.rje_pass) hooks.rje_pass = run_rje_pass;
  if (!hooks.usechart_pass) hooks.usechart_pass = run_usechart_pass;
  for (auto* pass : {&hooks.user_pass, &hooks.file_pass, &hooks.msg_pass, &hooks.rje_pass,
                     &hooks.usechart_pass})
    if (!*pass) *pass = skip_block;
  if (!hooks.reset_pass)
    hooks.reset_pass = [](exec_run& run) {
      run.vars.reset_pass();
      run.vars.thisrec = run.vars.hirec = run.vars.lorec = 0;
      run.sinks.blog_width = 0;
      run.sinks.slog_target = -1;
      // Comes after the variables are reset, so that the reset does not wipe what the data file
      // brings in.
      if (!run.datafile.empty()) restore_data(run, "");
      run.flow.depth = run.flow.dead = 0;
    };
  if (!hooks.scan_functions) hooks.scan_functions = scan_functions;
}

}  // namespace

void console_line(std::string_view text) { write_std(1, text); }
void console_text(std::string_view text) {
  std::size_t put = 0;
  (void)file_write(1, text.data(), text.size(), put);
}
void error_line(std::string_view text) { write_std(2, text); }

void fail(std::string_view text) {
  error_line(text);
  throw exec_exit{1};
}

void fail(exec_run& run, std::string_view text) {
  // Progress gathered before the error has to appear before its message.
  flush_progress(run);
  fail(text);
}

void progress_line(exec_run& run, std::string_view text) {
  run.progress += text;
  // A slow pass shows each line at once, a fast one every PROGRESS_MS.
  const std::int64_t now = platform::monotonic_ms();
  // The size is tested after the new text is added, so a write can exceed the limit: 4090 bytes
  // held and 20 added go out as 4110.
  if (run.progress.size() >= PROGRESS_BATCH || now - run.progress_written_at >= PROGRESS_MS) {
    flush_progress(run);
    // Only this path moves the time; a flush from elsewhere leaves the interval running from the
    // earlier write.
    run.progress_written_at = now;
  }
}

void flush_progress(exec_run& run) {
  // Makes the call harmless when nothing is waiting, so callers need not test first.
  if (run.progress.empty()) return;
  console_text(run.progress);
  run.progress.clear();
}

namespace {

// The listing in NAME; empty, or the message of a file that cannot be made.
std::string write_listing(exec_run& run, std::string name, bool numbered) {
  // An argument such as "a.lst" in quotes is reduced to a.lst. With no closing quote, find gives
  // npos and the rest of the name is kept.
  if (!name.empty() && name[0] == '"') name.erase(0, 1);
  name = name.substr(0, name.find('"'));
  // os_delete works below the file layer and needs the mapped path; open_file and the error
  // message get the name as given. Deleting first keeps the tail of a longer old listing from
  // surviving behind a shorter new one.
  std::string remapped = name;
  remap_path(remapped);
  (void)platform::os_delete(remapped);
  int handle = platform::NO_HANDLE;
  const rc_t rc = open_file(name, handle,
                            platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                            platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
  // The message is returned, not raised: current_line_number reports it and goes on, while
  // write_snap ends the run.
  if (rc != 0) return str_printf("\r\n<< Error %d creating SNAP file \"%s\" >>", int(rc), name.c_str());
  const std::string text = run.image.listing(numbered);
  std::size_t put = 0;
  (void)file_write(handle, text.data(), text.size(), put);
  (void)close_file(handle);
  return {};
}

}  // namespace

std::uint32_t current_line_number(exec_run& run) {
  // Taken from the current image position, so call this before another line is read. When it is 0,
  // the listing is written without numbers.
  const std::uint32_t n = run.image.line_number_at(run.image.tell());
  if (const std::string error = write_listing(run, run.base_name + ".snp", n != 0); !error.empty()) {
    flush_progress(run);
    error_line(error);
  }
  return n;
}

void write_snap(exec_run& run, std::string name, bool numbered) {
  if (const std::string error = write_listing(run, std::move(name), numbered); !error.empty()) fail(run, error);
}

void skip_block(exec_run& run) {
  std::string line;
  // The comparison is exact, so #STOP has to stand in the image in this form with nothing behind
  // it.
  while (run.image.read_line(line, STATEMENT_READ) > 0)
    if (line == "#STOP") break;
  // Set even if the script ends without #STOP; header_loop relies on it to know that a group is
  // done.
  run.pass_finished = true;
}

void header_loop(exec_run& run) {
  static constexpr std::string_view KEYWORDS[] = {"#CONFIG_FILE:", "#LOG_FILE:", "#DATABASE:",
                                                  "#START", "#STOP"};
  std::string line;
  while (run.image.read_line(line, STATEMENT_READ) > 0) {
    // Done before the new line is looked at, so its statement finds the header names of the old
    // group cleared.
    if (run.pass_finished) end_group(run);
    clean_header_line(line);
    // The blank test comes first because the later tests read line[0].
    if (is_blank(line) || line[0] == '!') continue;
    if (line[0] != '#')
      fail(str_printf("Error - Unrecognized statement in line %u", current_line_number(run)));
    // The case numbers below are positions in KEYWORDS, so both must change together.
    // "#DATABASE:RJE" matches at k = 2 and leaves the operand "RJE".
    for (std::size_t k = 0; k < std::size(KEYWORDS); ++k) {
      const int at = find_substr(0, line, KEYWORDS[k]);
      if (at < 0) continue;
      const std::string operand = line.substr(std::size_t(at) + KEYWORDS[k].size());
      switch (k) {
        case 0: config_file_statement(run, operand); break;
        case 1: log_file_statement(run, operand); break;
        case 2: database_statement(run, operand); break;
        case 3: start_statement(run, operand); break;
        // A pass consumes the #STOP of its own block, so one that arrives here belongs to no
        // block.
        default:
          fail(str_printf("Error: #STOP encountered - no #START statement. Line %u",
                          current_line_number(run)));
      }
      break;
    }
  }
}

int tarnexec(const std::vector<std::string>& args, const pass_hooks* hooks) {
  exec_run run;
  // Works on a copy, so filling in defaults leaves the caller's hooks unchanged.
  if (hooks) run.hooks = *hooks;
  fill_default_hooks(run.hooks);
  fill_default_statements(run.statements);
  try {
    start_up(args, run);
    header_loop(run);
  } catch (const exec_exit& e) {
    flush_progress(run);
    // The shared file state must not keep a pointer to the configuration, which dies with RUN on
    // return. The normal path clears it too.
    file_state().config = nullptr;
    return e.code;
  }
  file_state().config = nullptr;
  return 0;
}

}  // namespace script
