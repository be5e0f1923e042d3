/*
 * Runs an outside program with its three standard handles bound to files, waits for it up to a
 * time limit, and reports start failure, exit code and timeout apart from each other. Member
 * extraction is built on that runner: it first settles how the archive spells the name, which
 * takes a listing run for types other than .ZIP, then runs the extract command with its output
 * going to the target file. The target is tidied afterwards according to how the run ended.
 */
#include "common/outside_program.h"

#include <fstream>

#include "common/archive_types.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"

namespace {

// How long a timed-out program has between the first kill and the second, which passes true.
constexpr int KILL_GRACE_MS = 2000;

// Works on an upper-cased copy of the tail, so the caller's spelling is untouched. The length test
// comes first because size() - 4 would wrap around for shorter names.
bool ends_with_exe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  upper_string(tail);
  return tail == ".EXE";
}

// Opens a file for the child's standard input or output (the null device
// when none is named).
platform::rc_t open_for_child(const std::string& path, bool output, platform::File& f) {
  using namespace platform;
  std::string name = path.empty() ? std::string("/dev/null") : resolve_path(path);
  unsigned action = output ? OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW
                           : OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
  unsigned mode = (output ? OPEN_ACCESS_WRITEONLY : OPEN_ACCESS_READONLY) | OPEN_SHARE_DENYNONE;
  // The null device already exists, so even for output it is opened as it is, not replaced or
  // created.
  if (path.empty()) action = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
  return os_open(name, action, mode, f);
}

}  // namespace

std::string outside_program_path(const std::string& program, const std::string& program_dir) {
  std::string name = program;
  if (ends_with_exe(name)) name.resize(name.size() - 4);
  // A name with a separator is a path already: it is resolved as given and never looked for in
  // program_dir.
  if (name.find_first_of("/\\") != std::string::npos) return platform::resolve_path(name);
  if (!program_dir.empty()) {
    std::string in_dir = platform::resolve_path(dir_file(program_dir, name));
    if (platform::os_exists(in_dir)) return in_dir;
  }
  return name;
}

outside_result run_outside(const std::vector<std::string>& argv, const outside_run& how) {
  outside_result r;
  // Must come before argv[0] is read below.
  if (argv.empty()) {
    r.rc = platform::ERROR_INVALID_PARAMETER;
    return r;
  }
  std::vector<std::string> args = argv;
  args[0] = outside_program_path(argv[0], how.program_dir);
  // Filled in before the opens and the start, so a caller can name the program when one of those
  // fails.
  r.program = args[0];
  platform::File in, out, err;
  if ((r.rc = open_for_child(how.stdin_path, false, in)) != 0) return r;
  if ((r.rc = open_for_child(how.stdout_path, true, out)) != 0) return r;
  if (how.quiet_errors && (r.rc = open_for_child("", true, err)) != 0) return r;
  platform::ProcessOptions opts;
  opts.inherit_std = false;
  // Without quiet_errors, descriptors 1 and 2 both come from the one opened output file, so errors
  // land among the output instead of overwriting it.
  opts.handles = {{in.fd(), 0}, {out.fd(), 1}, {how.quiet_errors ? err.fd() : out.fd(), 2}};
  opts.new_group = true;
  opts.cwd = how.cwd;
  pid_t pid = 0;
  if ((r.rc = platform::run_async(args, opts, pid)) != 0) return r;
  in = platform::File();
  out = platform::File();
  err = platform::File();
  int code = 0;
  platform::rc_t w = platform::wait_process(pid, how.time_limit_ms, code);
  if (w == platform::ERROR_CHILD_NOT_COMPLETE) {
    r.timed_out = true;
    (void)platform::kill_process_tree(pid, false);
    // The program gets 2000 ms to go after the first kill; if it is still there, the second kill
    // is followed by a wait without limit, which collects it.
    if (platform::wait_process(pid, KILL_GRACE_MS, code) == platform::ERROR_CHILD_NOT_COMPLETE) {
      (void)platform::kill_process_tree(pid, true);
      (void)platform::wait_process(pid, -1, code);
    }
    // On a timeout rc stays 0 and exit_code stays -1, so a caller that tests both fields still
    // sees a failure without looking at timed_out.
    return r;
  }
  if (w == 0) r.exit_code = code;
  else r.rc = int(w);
  return r;
}

namespace {

// The archive's own spelling of MEMBER, from its listing (ARC matches
// names exactly); MEMBER itself when the listing does not show it.
std::string listed_name(archive_table& table, const std::string& archive, const std::string& member,
                        outside_run how) {
  // HOW is a copy, so the listing goes to its own file beside the output, and the caller's
  // stdout_path is unchanged.
  how.stdout_path += ".lst";
  outside_result r = run_outside(archive_argv(table, archive, KIND_LIST), how);
  std::string found = member;
  std::string want = member;
  upper_string(want);
  // A listing that failed or timed out is not read, and MEMBER is used as the caller typed it.
  if (r.rc == 0 && r.exit_code == 0) {
    std::ifstream f(platform::resolve_path(how.stdout_path));
    std::string line;
    while (std::getline(f, line)) {
      // The name is the text before the first space: "Read.Me  1200" gives "Read.Me". A line
      // without a space counts whole, since find then answers npos.
      std::string word = line.substr(0, line.find(' '));
      std::string up = word;
      upper_string(up);
      if (up == want) {
        found = word;
        break;
      }
    }
  }
  (void)platform::os_delete(platform::resolve_path(how.stdout_path));
  return found;
}

}  // namespace

outside_result extract_member(archive_table& table, const std::string& archive, const std::string& member,
                              const std::string& out_path, outside_run how) {
  std::vector<std::string> argv = archive_argv(table, archive, KIND_EXTRACT);
  // An empty vector means there is no extract command to run; nothing has been written to OUT_PATH
  // at this point.
  if (argv.empty()) {
    outside_result r;
    r.rc = platform::ERROR_INVALID_FUNCTION;
    return r;
  }
  // Set before listed_name is called, because the listing file takes its name from this path.
  // Errors are kept out of the output, as they would become part of the member's bytes.
  how.stdout_path = out_path;
  how.quiet_errors = true;
  std::string name = archive_extension(archive) == ".ZIP" ? member : listed_name(table, archive, member, how);
  argv.push_back(member_argument(archive, name));
  outside_result r = run_outside(argv, how);
  const std::string out = platform::resolve_path(out_path);
  // Catches a program that did not start, a bad exit code and a timeout (exit_code -1) alike;
  // reopening with replace then leaves the file empty.
  if (r.rc != 0 || r.exit_code != 0) {
    // What a failed extraction wrote is its complaint, not the member.
    platform::File f;
    (void)platform::os_open(out, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                            platform::OPEN_ACCESS_WRITEONLY | platform::OPEN_SHARE_DENYNONE, f);
  } else if (archive_extension(archive) == ".ARC") {
    // The ARC extractor ends what it prints with a form feed of its own.
    std::int64_t size = 0;
    platform::File f;
    if (platform::os_open(out, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                          platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE, f) == 0 &&
        platform::os_size(f.fd(), size) == 0 && size > 0) {
      // Only one trailing form feed goes: in a file of 101 bytes the byte at 100 is read and, if
      // it is '\f', the file is cut to 100. The size > 0 test keeps the seek from going to -1.
      char last = 0;
      std::size_t got = 0;
      if (platform::os_seek(f.fd(), size - 1, 0) == 0 && platform::os_read(f.fd(), &last, 1, got) == 0 && got == 1 &&
          last == '\f')
        (void)platform::os_truncate(f.fd(), size - 1);
    }
  }
  return r;
}
