/*
 * Packs the files named on the command line into one new archive and records that archive in the
 * file database. The entry function checks the arguments first, then loads the node's
 * configuration and the user's record, and fills a pack_run that the later steps share. Each file
 * is checked and added in turn, and the archive's name is chosen only when the first acceptable
 * file comes up. The record is written last, and only if at least one file went in. Failures are
 * mostly reported where they are found, so callers just pass the result on.
 */
#include "tools/rjepack.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/archive_types.h"
#include "common/file_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/rje_archive.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/sem.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

constexpr char FILE_SEM[] = "\\SEM\\VORLAN\\FILEFILE.SEM";
constexpr long FILE_SEM_WAIT_MS = 3000;

void usage(std::ostream& out) {
  out << "\aSyntax: RJEPACK x IDnum EXPdays file1 [file2 ...]\r\n\r\n"
      << str_printf("                  x = node# (range=1 to %d)\r\n", RJEPACK_NODES)
      << "                      With the node# method, TARNINIT.x MUST be in the\r\n"
      << "                      current directory!\r\n"
      << "                      ALTERNATELY, instead of node# you can\r\n"
      << "                      supply the complete filespec (drive,path,filename)\r\n"
      << "                      of the TARNINIT.x file to use.\r\n"
      << "              IDnum = ID number of User file is being created for\r\n"
      << "            EXPdays = Number of days for file to expire (range=1 to 30\r\n"
      << "  file1 [file2 ...] = filename(s) to put into ARC or ZIP file\r\n\r\n";
}

// False for an empty text as well as for signs and blanks. number_of relies on this check having
// been made.
bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// A number of digits, or nothing when it does not fit 32 bits.
std::optional<std::uint32_t> number_of(std::string_view digits) {
  // 64 bits wide, so that passing the 32-bit limit is seen before the value can wrap: 4294967295
  // is accepted, 4294967296 is not.
  std::uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + std::uint64_t(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// The configuration file that X names, with its node number; empty when
// X gives no node 1-17.
std::string config_path(const std::string& x) {
  if (all_digits(x)) {
    auto n = number_of(x);
    if (!n || *n < 1 || *n > RJEPACK_NODES) return {};
    return tarninit_name(int(*n));
  }
  // Takes the part after the last slash, backslash or colon, so dots in directory names do not
  // matter. What follows the first dot must be the node number: "C:\TARN\TARNINIT.5" gives node 5,
  // while "TARNINIT.5.bak" is refused.
  std::string name = x.substr(x.find_last_of("/\\:") == std::string::npos ? 0 : x.find_last_of("/\\:") + 1);
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  std::string digits = name.substr(dot + 1);
  auto n = all_digits(digits) ? number_of(digits) : std::nullopt;
  if (!n || *n < 1 || *n > RJEPACK_NODES) return {};
  return x;
}

bool load_config(const std::string& path, node_config& cfg, std::ostream& out) {
  config_load_result r = load_node_config(find_file_nocase(path), cfg);
  switch (r.status) {
    case config_load_status::OK: return true;
    case config_load_status::NOT_FOUND:
      out << str_printf("\a Error %u opening \"%s\"\r\n\r\n", unsigned(platform::ERROR_FILE_NOT_FOUND), path.c_str());
      return false;
    case config_load_status::OPEN_FAILED:
      out << str_printf("\a Error %u opening \"%s\"\r\n\r\n", unsigned(r.rc), path.c_str());
      return false;
    case config_load_status::BAD_SIZE:
    case config_load_status::READ_FAILED: out << str_printf("\a Error reading \"%s\"\r\n\r\n", path.c_str()); return false;
    case config_load_status::BAD_VERSION:
      out << str_printf("Version Error: \"%s\" is for v%s - RJEPACK is for v%s\r\n\r\n", path.c_str(),
                        std::string(config_text(cfg.TARN_VERSION)).c_str(), TARN_VERSION_TEXT);
      return false;
  }
  // A status without a case of its own counts as a failure.
  return false;
}

// The user's record; false after the message.
bool read_user(const node_config& cfg, std::uint32_t id, user_rec& u, std::ostream& out) {
  const std::string path = user_dat_path(config_text(cfg.SESSION_DIR));
  RecordFile<user_rec> users;
  // A missing user file is an error here and is not created.
  unsigned flag = platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW;
  if (platform::rc_t rc = users.open(path, "USER", flag); rc != 0) {
    out << str_printf("\a Error %u opening \"%s\"\r\n\r\n", unsigned(rc), path.c_str());
    return false;
  }
  const std::uint32_t count = users.count();
  // Records are numbered from 0, so with 10 records /9 is the last valid ID. An empty file refuses
  // every ID, and the message then shows /0 as both ends of the range.
  if (id >= count) {
    out << str_printf("\a Error: ID /%lu not in range of /0 to /%lu\r\n\r\n", static_cast<unsigned long>(id),
                      static_cast<unsigned long>(count ? count - 1 : 0));
    return false;
  }
  if (platform::rc_t rc = users.read(id, u); rc != 0) {
    out << str_printf("\a Error %u reading \"%s\"\r\n\r\n", unsigned(rc), path.c_str());
    return false;
  }
  return true;
}

// A path as it will be opened: Linux form, absolute, "." and ".." and the
// links of the part that exists resolved.
fs::path real_path(std::string_view p) {
  // Links are resolved so that a link inside a job directory is judged by where it leads. On an
  // error the result is empty, which lies_in treats as outside.
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(fs::absolute(platform::resolve_path(p), ec), ec);
  return ec ? fs::path() : abs;
}

bool lies_in(const fs::path& file, const fs::path& dir) {
  if (file.empty() || dir.empty()) return false;
  // Compares whole path components, not characters: "/work/job2/a" is not in "/work/job", though
  // the text begins the same. At least one component must remain after the directory, so a
  // directory does not lie in itself.
  auto [end, at] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  return end == dir.end() && at != file.end();
}

// One run: the archive chosen at the first file that goes in, the files
// packed so far.
struct pack_run {
  explicit pack_run(node_config& c) : cfg(c) {}
  // A reference, so the configuration must outlive the run.
  node_config& cfg;
  std::uint32_t id = 0;
  char kind = 'Z';
  archive_table table;
  std::string archive;   // Linux path; empty until chosen
  std::string shown;     // as the configuration names it
  int packed = 0;
  // Also set when the area has no directory. It ends the loop over the files, since each later
  // file would fail for the same reason.
  bool no_name = false;  // all 16 names taken
  std::vector<fs::path> job_dirs;
};

// The job's own directories: only files there are packed.
std::vector<fs::path> job_dirs(const node_config& cfg) {
  std::vector<fs::path> dirs;
  for (std::string_view d : {config_text(cfg.RJE_DIR), config_text(cfg.WORK_DIR)}) {
    // A directory that is not configured admits no files. If neither is usable the list stays
    // empty and pack_one refuses everything.
    if (d.empty()) continue;
    fs::path p = real_path(d);
    if (!p.empty()) dirs.push_back(p);
  }
  return dirs;
}

// Picks the archive's name once. Later calls return at the first line, which is how all files of a
// run end up in the same archive. False means that no archive can be had in this run.
bool choose_archive(pack_run& run, std::ostream& out) {
  if (!run.archive.empty()) return true;
  const char area = to_upper(run.cfg.RJE_AREA);
  // The letter selects the directory by its place in the alphabet: 'C' uses FILEDIR[2]. Anything
  // outside A to Z gives an empty directory, handled like an unset one.
  std::string_view dir = area >= 'A' && area <= 'Z' ? config_text(run.cfg.FILEDIR[area - 'A']) : std::string_view();
  if (dir.empty()) {
    // Never beside the job: the archive goes only into the area.
    out << str_printf("\a Error - RJE area '%c' has no FILEDIR - nothing packed\r\n", area ? area : '?');
    run.no_name = true;
    return false;
  }
  std::optional<std::string> name = free_rje_archive(dir, run.id, run.kind);
  if (!name) {
    out << RJE_TOO_MANY_TEXT << "\r\n";
    run.no_name = true;
    return false;
  }
  run.shown = *name;
  run.archive = platform::resolve_path(*name);
  out << str_printf("\r\n Creating \"%s\" file for download...", run.shown.c_str());
  return true;
}

// Adds one file to the run's archive. A failure is reported and leaves the packed count alone, and
// unless no_name was set the caller goes on with the next file.
void pack_one(pack_run& run, const std::string& arg, std::ostream& out) {
  const fs::path file = real_path(arg);
  bool inside = false;
  for (const fs::path& d : run.job_dirs) inside = inside || lies_in(file, d);
  // Tested before existence, so a path outside gets the same answer whether or not there is a
  // file.
  if (!inside) {
    out << str_printf("\r\n Error - \"%s\" is not in the job's directory - not packed\r\n", arg.c_str());
    return;
  }
  if (!platform::os_exists(file.string())) {
    out << str_printf("\r\n Error - \"%s\" not found - not packed\r\n", arg.c_str());
    return;
  }
  // Only reached by a file that can be packed, so a run with nothing but bad names never announces
  // an archive.
  if (!choose_archive(run, out)) return;
  pack_result p = pack_into_archive(run.table, run.archive, file.string(), platform::resolve_path(config_text(run.cfg.EXTERNAL_DIR)));
  // The packing program could not be run, returned an error or took too long. A timeout is
  // reported as ERROR_TIMEOUT in place of the program's own code.
  if (p.run.rc != 0 || p.run.timed_out) {
    out << str_printf("\r\n\a.%s creation failed!\r\n", rje_kind_text(run.kind));
    out << str_printf("Starting \"%s\" returned error code %u\r\n\r\n", p.run.program.c_str(),
                      unsigned(p.run.timed_out ? platform::ERROR_TIMEOUT : p.run.rc));
    return;
  }
  // The program ended without an error code, yet the file was not packed.
  if (!p.packed) {
    out << "\a\r\n - Job Failed - try again later!\r\n";
    return;
  }
  ++run.packed;
}

// Appends the archive's record to base 0's file.dat; false after the
// message.
bool record_archive(pack_run& run, std::uint32_t days, std::ostream& out) {
  platform::FileInfo info;
  if (platform::os_file_info(run.archive, info) != 0) {
    out << "\a\r\n - Job Failed - try again later!\r\n";
    return false;
  }
  rje_record_fields f;
  // The record holds the bare file name. Without a slash, npos + 1 wraps to 0 and the whole text
  // is taken.
  f.name = run.archive.substr(run.archive.find_last_of('/') + 1);
  // The size field has 32 bits, so an archive of 5 GiB is recorded as 4294967295 instead of a
  // wrapped, much smaller number.
  f.size = static_cast<std::uint32_t>(std::min<std::int64_t>(info.size, 0xFFFFFFFF));
  f.area = run.cfg.RJE_AREA;
  f.owner = run.id;
  f.brief = str_printf("RJE File for ID /%lu - PASSWORD=your logon password (up to 10 chars)",
                       static_cast<unsigned long>(run.id));
  f.now = platform::now_local();
  f.expire_days = int(days);
  file_rec rec = rje_archive_record(f);

  const std::string path = dir_file(config_text(run.cfg.SESSION_DIR), "file.dat");
  RecordFile<file_rec> db;
  unsigned flag = platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW;
  if (platform::rc_t rc = db.open(find_file_nocase(path), "FILE", flag); rc != 0) {
    out << str_printf("Error %u opening FILE database \"%s\"\r\n\r\n", unsigned(rc), path.c_str());
    return false;
  }
  platform::SystemSemaphore sem;
  const bool held = platform::SystemSemaphore::open(FILE_SEM, sem) == 0 && sem.request(FILE_SEM_WAIT_MS) == 0;
  std::uint32_t n = 0;
  platform::rc_t rc = db.append(rec, n);
  // Cleared only if this run obtained it, and before rc is looked at, so a failed append releases
  // it too.
  if (held) (void)sem.clear();
  if (rc != 0) return false;  // the record layer has said so
  out << str_printf("\r\n File: \"%s\"", f.name.c_str());
  return true;
}

}  // namespace

int rjepack(const std::vector<std::string>& args, std::ostream& out) {
  out << "\r\n RJEPACK version " << TARN_VERSION_TEXT << "\r\n\r\n";
  // The arguments are touched only when there are at least three. Too few of them and an unusable
  // node both lead to the usage text.
  const std::string cfg_path = args.size() >= 3 ? config_path(args[0]) : std::string();
  if (cfg_path.empty()) {
    usage(out);
    return 1;
  }
  std::string_view id_text = args[1];
  // "/12" and "12" name the same user. A lone "/" becomes empty and fails the digit check below.
  if (!id_text.empty() && id_text[0] == '/') id_text.remove_prefix(1);
  if (!all_digits(id_text)) {
    out << "Error - IDnum should be all digits, or can start with /\r\n\r\n";
    return 1;
  }
  if (!all_digits(args[2])) {
    out << "Error - EXPdays parm should be all digits\r\n\r\n";
    return 1;
  }
  std::optional<std::uint32_t> days = number_of(args[2]);
  // A number too large for 32 bits has no value here and gets the same message as 0 or 31.
  if (!days || *days < 1 || *days > RJEPACK_DAYS_MAX) {
    out << "Error - EXPdays parm not in range of 1 to 30\r\n\r\n";
    return 1;
  }
  std::optional<std::uint32_t> id = number_of(id_text);
  // When the environment names a caller, the ID must be that caller's, and an ID that does not fit
  // 32 bits cannot match. This comes before the configuration or the user file is opened. Without
  // a caller the ID is not restricted here.
  if (std::optional<std::int64_t> caller = environment_caller_id(); caller && (!id || *caller != std::int64_t(*id))) {
    out << str_printf("Error - this job runs for ID /%s: it may not pack files for ID /%s\r\n\r\n",
                      *caller == NOT_A_CALLER ? "?" : std::to_string(*caller).c_str(), std::string(id_text).c_str());
    return 1;
  }
  auto cfg = std::make_unique<node_config>();
  if (!load_config(cfg_path, *cfg, out)) return 1;
  // An ID beyond 32 bits gets this far only when no caller is set. It must be stopped before *id
  // is used below.
  if (!id) {
    out << str_printf("\a Error: ID /%s not in range\r\n\r\n", std::string(id_text).c_str());
    return 1;
  }
  user_rec user{};
  if (!read_user(*cfg, *id, user, out)) return 1;

  pack_run run(*cfg);
  run.id = *id;
  // The kind and the ID go into the archive's name, so both must be set before the first pack_one
  // call.
  run.kind = rje_archive_kind(user.COMPRESS);
  run.table = load_compress_lst(find_file_nocase(dir_file(config_text(cfg->SESSION_DIR), "COMPRESS.LST")));
  run.job_dirs = job_dirs(*cfg);
  for (std::size_t k = 3; k < args.size() && !run.no_name; ++k) pack_one(run, args[k], out);
  // Comes before the packed count is tested, which would otherwise turn a call without files into
  // a failure. The configuration and the user have been checked by now.
  if (args.size() == 3) return 0;  // nothing was asked for
  if (run.packed == 0) {
    out << "\r\n Nothing was packed - no file recorded\r\n";
    return 1;
  }
  // Done after the last file, because the record takes the archive's final size from disk. If it
  // fails the exit code is 1 even though files were packed.
  if (!record_archive(run, *days, out)) return 1;
  out << "\r\n";
  return 0;
}

}  // namespace tools
