/*
 * Carries out the header statements of a script, which fill exec_run step by step until #START can
 * run a block. The config statement loads the node's settings, from which the database statement
 * takes the directory of its files, so it has to come first; the log statement may stand anywhere
 * before #START. #START notes where the block begins, checks that all three were given and hands
 * over to the pass hook of the chosen database. For a '*' operand the same pass is then repeated
 * over the files of the other bases, using the paths the database statement collected.
 */
#include "script/headers.h"

#include <cstring>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/filebase_rec.h"
#include "common/msgbase_rec.h"
#include "common/remap.h"
#include "common/text.h"
#include "common/vln_scramble.h"

namespace script {

namespace {

using namespace platform;

constexpr unsigned READ_MODE = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;
// Used for the databases and the log; like READ_MODE it denies nothing to others, so the files can
// be open elsewhere during a run.
constexpr unsigned WRITE_MODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
// Opening fails when the file is absent, so a wrong path ends in an error and not in a new empty
// database. Only the log is opened with OPEN_OR_CREATE.
constexpr unsigned EXISTING = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr unsigned OPEN_OR_CREATE = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;

constexpr char LOG_MARKER[] = "\r\n *-*-*- Append -*-*-*\r\n\r\n";

// The format must hold exactly one %u, which receives the current line number.
[[noreturn]] void fail_at(const char* format, exec_run& run) {
  fail(str_printf(format, current_line_number(run)));
}

std::string data_dir(const exec_run& run) {
  std::string dir(config_text(run.config->SESSION_DIR));
  // Adds the separator only where it is needed, so callers can append a file name directly:
  // "C:\DATA" gives "C:\DATA\", and "C:\DATA/" stays as it is.
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  return dir;
}

// A database file of the run, opened for reading and writing.
template <class T>
void open_database(RecordFile<T>& file, const std::string& path, const char* label,
                   const char* failure, exec_run& run) {
  if (file.open(path, label, EXISTING, WRITE_MODE) != 0) fail_at(failure, run);
}

// A path as two paths to one file compare: remapped, '\' for '/', upper
// case.
std::string path_key(std::string path) {
  // Remapping comes first, so two names that lead to one file after it get the same key. The key
  // serves for comparison only; files are opened by the path as it was.
  remap_path(path);
  for (char& c : path)
    if (c == '/') c = '\\';
  upper_string(path);
  return path;
}

// One kind of base file: what differs between the file bases and the
// message bases.
template <class Rec>
struct base_kind {
  const char* vln;      // "filebase.vln"
  const char* main;     // "file.dat"
  // The two record types keep the file name in fields of different names; this pointer lets the
  // templates below read either.
  std::string (*dat_name)(const Rec&);
};

std::string file_dat_name(const filebase_rec& r) { return std::string(field_text(r.FILE_DAT)); }
std::string msg_dat_name(const msgbase_rec& r) { return std::string(field_text(r.MSG_DAT)); }

const base_kind<filebase_rec> FILE_BASES{"filebase.vln", "file.dat", file_dat_name};
const base_kind<msgbase_rec> MSG_BASES{"msgbase.vln", "msg.dat", msg_dat_name};

// The database file of base N (1..255), from its record in the .vln file.
template <class Rec>
std::string base_path(exec_run& run, const base_kind<Rec>& kind, std::uint32_t n) {
  const std::string vln = data_dir(run) + kind.vln;
  // A missing .vln file is reported as a bad statement, while one that exists but cannot be opened
  // is reported with its error code.
  if (!file_exists(vln)) fail_at("Invalid DATABASE statement in line %u", run);
  RecordFile<Rec> bases;
  if (const rc_t rc = bases.open(vln, "BASES", EXISTING, READ_MODE); rc != 0)
    fail(str_printf("Error %u opening \"%s\" in line %u", unsigned(rc), vln.c_str(),
                    current_line_number(run)));
  Rec rec{};
  // A base that the file does not hold is no base.
  if (read_vln_base(bases, n, rec) != 0) fail_at("Invalid DATABASE statement in line %u", run);
  const std::string name = kind.dat_name(rec);
  // A base without a file name of its own uses the main file in the data directory.
  return name.empty() ? data_dir(run) + kind.main : name;
}

// Entry i: the database file of base i for every base in use whose file
// is not run already (bases may share one file, which is then run once).
template <class Rec>
void fill_base_paths(exec_run& run, const base_kind<Rec>& kind,
                     std::array<std::string, BASE_COUNT>& paths) {
  // Cleared before anything can return, so paths of an earlier block do not stay. If the .vln file
  // is missing or cannot be opened, all entries are empty and only the main file is run.
  for (std::string& p : paths) p.clear();
  const std::string vln = data_dir(run) + kind.vln;
  if (!file_exists(vln)) return;
  RecordFile<Rec> bases;
  if (bases.open(vln, "BASES", EXISTING, READ_MODE) != 0) return;
  // The main file counts as seen from the start because the first pass already covers it.
  std::vector<std::string> seen{path_key(data_dir(run) + kind.main)};
  for (std::uint32_t i = 1; i < BASE_COUNT; ++i) {
    Rec rec{};
    // The first record that cannot be read ends the search, whereas a base with LIST_LEVEL 0 is
    // only passed over.
    if (read_vln_base(bases, i, rec) != 0) break;
    if (rec.LIST_LEVEL == 0) continue;
    const std::string name = kind.dat_name(rec);
    const std::string path = name.empty() ? data_dir(run) + kind.main : name;
    const std::string key = path_key(path);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    // Stored under the base's own number. If bases 1 and 3 name one file and base 2 another,
    // entries 1 and 2 are filled and entry 3 stays empty.
    paths[i] = path;
  }
}

// FILE / MSG with nothing, a base number or '*' behind the word.
template <class Rec, class Dat>
void open_base_database(exec_run& run, const base_kind<Rec>& kind, std::string_view rest,
                        bool& all_bases, std::array<std::string, BASE_COUNT>& paths, Dat& dat,
                        const char* label) {
  std::string path = data_dir(run) + kind.main;
  // Set for this statement only: a later group's single base runs alone.
  all_bases = !rest.empty() && rest[0] == '*';
  if (all_bases) {
    // Only collects the paths; the main file is still the one opened below, and start_statement
    // runs the others after it.
    fill_base_paths(run, kind, paths);
  } else if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
    std::uint32_t n = 0;
    // Stopping once n reaches 1000 keeps it from overflowing on a long row of digits: 99999 stops
    // at 9999, which the range check then refuses. Number 0 leaves the main file selected.
    for (std::size_t i = 0; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && n < 1000; ++i)
      n = n * 10 + std::uint32_t(rest[i] - '0');
    if (n > 255) fail_at("Invalid DATABASE statement in line %u", run);
    if (n > 0) path = base_path(run, kind, n);
  }
  open_database(dat, path, label, "Error opening database in line %u", run);
}

// The pass over every further base of a '*' run.
template <class Dat>
void run_other_bases(exec_run& run, const std::array<std::string, BASE_COUNT>& paths, Dat& dat,
                     const char* label, const std::function<void(exec_run&)>& pass) {
  for (std::size_t i = 1; i < BASE_COUNT; ++i) {
    if (paths[i].empty()) continue;
    console_line("\r\n");
    (void)dat.close();
    // The same file object serves each base in turn, so it is closed first. A base that cannot be
    // opened is left out and the run goes on with the next.
    if (dat.open(paths[i], label, EXISTING, WRITE_MODE) != 0) continue;
    console_line(str_printf("\r\nProcessing %s database \"%s\"", label, paths[i].c_str()));
    // The pass before has moved the image position, so it is set back to the first line of the
    // block before the hooks start over.
    run.image.seek(run.block_start);
    run.hooks.reset_pass(run);
    pass(run);
  }
}

}  // namespace

void close_log(exec_run& run) {
  if (run.log_handle != NO_HANDLE && !run.log_stdout) (void)close_file(run.log_handle);
  // Resetting the handle makes a second call do nothing. Standard output is only let go of, not
  // closed.
  run.log_handle = NO_HANDLE;
  run.log_stdout = false;
}

void config_file_statement(exec_run& run, const std::string& name) {
  run.config_name = name;
  int handle = NO_HANDLE;
  if (const rc_t rc = open_file(name, handle, EXISTING, READ_MODE); rc != 0)
    fail(str_printf("Error (%u): Can't open file \"%s\" in line %u", unsigned(rc), name.c_str(),
                    current_line_number(run)));
  // Read into a local copy first, so run.config changes only after the read, the size and the
  // version have passed their checks.
  node_config loaded{};
  std::size_t got = 0;
  const rc_t rc = file_read(handle, &loaded, sizeof loaded, got);
  (void)close_file(handle);
  if (rc != 0) fail_at("Error reading file in line %u", run);
  // Only a file that is too short is refused here; bytes beyond the structure are not looked at.
  if (got < sizeof loaded)
    fail(str_printf("Invalid filesize for version %s - Error reading file in line %u",
                    TARN_VERSION_TEXT, current_line_number(run)));
  if (std::memcmp(loaded.TARN_VERSION, TARN_VERSION_TEXT, VERSION_CHECK_LEN) != 0)
    fail(str_printf("Version Error: TARNINIT data is for v%s - TARNEXEC.EXE is for v%s\r\n",
                    std::string(config_text(loaded.TARN_VERSION)).c_str(), TARN_VERSION_TEXT));
  *run.config = loaded;
  // From here on every path is remapped through this node's remapdir file.
  file_state().config = run.config.get();
  // Comes after file_state() has been given the new config, since the remapping of paths depends
  // on it.
  remap_config_dirs(*run.config);
}

void log_file_statement(exec_run& run, const std::string& operand) {
  // A script may name several logs in turn, so the one before is closed first.
  close_log(run);
  run.log_name = operand;
  if (operand == "STDOUT") {
    run.log_handle = 1;
    run.log_stdout = true;
    return;
  }
  const std::size_t comma = operand.find(',');
  const std::string name = operand.substr(0, comma);
  // The mode is the one letter behind the comma: "RUN.LOG,a" gives the name RUN.LOG and mode 'A'.
  // Without a comma, or with nothing behind it, there is no mode.
  const char mode = comma != std::string::npos && comma + 1 < operand.size()
                        ? to_upper(operand[comma + 1])
                        : '\0';
  // Any mode but 'A' or 'U' starts a new log, so the old file is deleted. os_delete gets the
  // remapped path, while open_file takes the name as written.
  if (mode != 'A' && mode != 'U') {
    std::string remapped = name;
    remap_path(remapped);
    (void)os_delete(remapped);
  }
  if (open_file(name, run.log_handle, OPEN_OR_CREATE, WRITE_MODE) != 0)
    fail_at("Error: Can't open file in line %u", run);
  const std::uint32_t size = file_size(run.log_handle);
  if (size == 0 || (mode != 'A' && mode != 'U')) return;
  (void)file_seek(run.log_handle, 0, FILE_END);
  // 'U' goes on at the end without a marker. For 'A' the last byte is read, which brings the
  // position back to the end, and a ^Z moves it one back: in a 10-byte log ending in ^Z the marker
  // starts at offset 9, otherwise at 10.
  if (mode == 'U') return;
  (void)file_seek(run.log_handle, -1, FILE_END);
  // A final ^Z is written over.
  if (read_byte(run.log_handle) == 26) (void)file_seek(run.log_handle, -1, FILE_END);
  std::size_t put = 0;
  (void)file_write(run.log_handle, LOG_MARKER, sizeof LOG_MARKER - 1, put);
}

void database_statement(exec_run& run, const std::string& operand) {
  if (run.config_name.empty()) fail_at("Error - No #CONFIG_FILE: stmt before #DATABASE stmt in line %u", run);
  run.database_name = operand;
  const std::string dir = data_dir(run);
  if (operand == "USER") {
    open_database(run.user_dat, dir + "user.dat", "USER", "Error opening database in line %u", run);
    open_database(run.user_keys, dir + "user.key", "USER KEY",
                  "Error opening keyfile for statement in line %u", run);
  } else if (operand.starts_with("FILE")) {
    open_base_database(run, FILE_BASES, std::string_view(operand).substr(4), run.all_file_bases,
                       run.file_base_paths, run.file_dat, "FILE");
    // Cut down to the bare word, because start_statement compares the whole name and "FILE12" or
    // "FILE*" would match none of its branches.
    run.database_name = "FILE";
  } else if (operand.starts_with("MSG")) {
    open_base_database(run, MSG_BASES, std::string_view(operand).substr(3), run.all_msg_bases,
                       run.msg_base_paths, run.msg_dat, "MSG");
    run.database_name = "MSG";
  } else if (operand == "RJE") {
    open_database(run.rje_dat, dir + "rje.dat", "RJE", "Error opening database in line %u", run);
  } else if (operand == "USECHART") {
    open_database(run.usechart_dat, dir + "usechart.dat", "USAGE", "Error opening database in line %u", run);
  } else {
    fail_at("Error in DATABASE statement in line %u", run);
  }
}

void start_statement(exec_run& run, const std::string& operand) {
  std::string number = operand;
  remove_spaces(number);
  // At most nine digits are taken, so std::stoi stays within the range of an int. A userid that is
  // already set wins over the number given here.
  if (!number.empty() && number.size() <= 9 &&
      number.find_first_not_of("0123456789") == std::string::npos && run.userid == -1)
    run.userid = std::stoi(number);
  run.pass_finished = false;
  // Must be set before scan_functions, which starts from it, and run_other_bases returns to it for
  // each further file.
  run.block_start = run.image.tell();
  run.hooks.scan_functions(run);
  if (run.database_name.empty())
    fail_at("Error: #START encountered - no #DATABASE statement. Line %u", run);
  if (run.log_name.empty()) fail_at("Error: #START encountered - no #LOG_FILE statement. Line %u", run);
  if (run.config_name.empty())
    fail_at("Error: #START encountered - no #CONFIG_FILE statement. Line %u", run);
  run.block_open = true;
  run.hooks.reset_pass(run);
  const std::string& db = run.database_name;
  if (db == "USER") {
    console_line("\r\nProcessing USER database");
    run.hooks.user_pass(run);
    // Back to "not set", so that a later #START can bring its own number.
    run.userid = -1;
  } else if (db == "FILE") {
    console_line("\r\nProcessing FILE database");
    run.hooks.file_pass(run);
    if (run.all_file_bases)
      run_other_bases(run, run.file_base_paths, run.file_dat, "FILE", run.hooks.file_pass);
  } else if (db == "MSG") {
    console_line("\r\nProcessing MSG database");
    run.hooks.msg_pass(run);
    if (run.all_msg_bases)
      run_other_bases(run, run.msg_base_paths, run.msg_dat, "MSG", run.hooks.msg_pass);
  } else if (db == "RJE") {
    console_line("\r\nProcessing RJE database");
    run.hooks.rje_pass(run);
  } else if (db == "USECHART") {
    console_line("\r\nProcessing USECHART database");
    run.hooks.usechart_pass(run);
  } else {
    fail_at("Internal error at line %u - DATABASE not one of USER, FILE, MSG, RJE, or USECHART", run);
  }
  console_line("\r\n");
}

}  // namespace script
