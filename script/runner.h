#pragma once
// tarnexec: runs one script over one of the system's flat databases.  The
// header loop reads the script outside its record blocks: #CONFIG_FILE:,
// #LOG_FILE:, #DATABASE:, and #START, which hands the block to the pass of
// the chosen database; #STOP outside a block is an error.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_rec.h"
#include "common/msg_rec.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/rje_rec.h"
#include "common/usage_rec.h"
#include "common/user_key.h"
#include "common/user_rec.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/statements.h"
#include "script/vars.h"

namespace script {

inline constexpr int BASE_COUNT = 256;  // base 0 and bases 1..255

struct exec_run;

// What a pass does with its block.  Each member runs the block of the
// record loop of its database from the block start and returns with the
// script behind the block's #STOP (or at its end) and the pass-finished
// flag set.  MSG runs its records (run_msg_pass); a database not filled
// in moves past the block (skip_block).  reset_pass and scan_functions:
// the per-pass reset and the pre-scan of the block's functions.
struct pass_hooks {
  std::function<void(exec_run&)> user_pass, file_pass, msg_pass, rje_pass, usechart_pass;
  std::function<void(exec_run&)> reset_pass;
  std::function<void(exec_run&)> scan_functions;
};

// The state of one run.
struct exec_run {
  std::string script_name;  // upper-cased, ".VEX" added
  std::string base_name;    // the listing is BASE.snp
  std::int32_t userid = -1;
  std::string datafile;     // the @datafile, empty when none
  std::uint32_t today = 0;  // the 1900 count of the day the run began

  // All zero until #CONFIG_FILE: loads it; kept from group to group.
  std::unique_ptr<node_config> config = std::make_unique<node_config>();

  // The header state of the group being read.
  std::string config_name, log_name, database_name;
  bool block_open = false;
  bool pass_finished = false;

  int log_handle = platform::NO_HANDLE;
  bool log_stdout = false;

  RecordFile<user_rec> user_dat;
  RecordFile<user_key> user_keys;
  RecordFile<file_rec> file_dat;
  RecordFile<msg_rec> msg_dat;
  RecordFile<rje_rec> rje_dat;
  RecordFile<usage_rec> usechart_dat;

  // The '*' forms: each base's database file, "" for a base not run.
  bool all_file_bases = false, all_msg_bases = false;
  std::array<std::string, BASE_COUNT> file_base_paths, msg_base_paths;

  std::uint32_t block_start = 0;
  script_image image;
  alias_tables aliases;
  // The field names of the five databases, which EQUATE may not take.
  std::vector<std::string> at_names;
  pass_hooks hooks;
  // The executors of the output statements (see statements.h).
  statement_table statements;
  log_sinks sinks;
  script_vars vars;
  flow_state flow;
  // The record loop's progress lines not yet written (flush_progress).
  std::string progress;
  std::int64_t progress_written_at = 0;
};

// Thrown to end the run with an exit code (errors, EXIT()).
struct exec_exit {
  int code;
};

// Text and CR LF on standard output / standard error.
void console_line(std::string_view text);
void error_line(std::string_view text);
// TEXT on standard output as it is (a progress line ends in CR alone).
void console_text(std::string_view text);
// error_line, then the run ends with exit code 1.
[[noreturn]] void fail(std::string_view text);
// The same with the progress lines written first (inside a pass).
[[noreturn]] void fail(exec_run& run, std::string_view text);

// The record loop's progress line TEXT.  The lines gathered are written
// together once PROGRESS_BATCH bytes are there or PROGRESS_MS have gone by
// since the last write, and by flush_progress, which everything else that
// writes to the console during a pass calls first.
inline constexpr std::size_t PROGRESS_BATCH = 4096;
inline constexpr std::int64_t PROGRESS_MS = 100;
void progress_line(exec_run& run, std::string_view text);
void flush_progress(exec_run& run);

// The line number of the statement last read (0 past the last one); the
// numbered listing BASE.snp is written with it.  A listing that cannot be
// written is reported, and the number still given, so that the error it
// numbers is shown.
[[nodiscard]] std::uint32_t current_line_number(exec_run& run);
// The image as a listing in the file NAME (a leading quote dropped, cut at
// the next one), numbered or not; a file that cannot be made ends the run.
void write_snap(exec_run& run, std::string name, bool numbered);

// The default pass: the block is passed over up to and including its
// #STOP, and the pass-finished flag set.
void skip_block(exec_run& run);

// The whole program; ARGS without the program name.  Answers the exit
// code.  HOOKS, when given, replace the default passes.
[[nodiscard]] int tarnexec(const std::vector<std::string>& args, const pass_hooks* hooks = nullptr);

// The header loop over the loaded image, to the end of the script.
void header_loop(exec_run& run);

}  // namespace script
