/*
 * Starts child programs and, for EXEC_SYNC, waits for their end. run_program gathers handles and
 * environment, builds the argument vector, starts the child and brackets the wait with the two
 * child hooks; a detached child skips hooks and wait. program_started uses the same vector
 * builders, so it names the file that would be started. hang_up_group is for children started with
 * new_group, since it signals a whole process group.
 */
#include "common/run_program.h"

#include <vector>

#include "common/file_layer_hooks.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"

using namespace platform;

namespace {

ProcessOptions child_options(std::string_view environment, bool detached, const run_options& how) {
  ProcessOptions opts;
  opts.cwd = how.cwd;
  opts.new_group = how.new_group;
  if (how.std_in != NO_HANDLE) opts.inherit_as(how.std_in, 0);
  if (how.std_out != NO_HANDLE) opts.inherit_as(how.std_out, 1);
  // Errors follow the output unless they have a handle of their own; with neither given, handle 2
  // is not replaced.
  const int err = how.std_err != NO_HANDLE ? how.std_err : how.std_out;
  if (err != NO_HANDLE) opts.inherit_as(err, 2);
  const file_layer_state& st = file_state();
  if (!detached) {
    // Each handle is loaded once, so the number tested is the number passed on even if the shared
    // state changes meanwhile. One that is no longer open is left out.
    int line = st.caller_handle.load();
    int log = st.log_handle.load();
    if (st.inherit_line.load() && line != NO_HANDLE && os_is_open(line)) opts.inherit(line);
    if (st.inherit_log.load() && log != NO_HANDLE && os_is_open(log)) opts.inherit(log);
  }
  // Splits at NUL bytes and skips empty entries. "A=1", two NULs and "B=2" give two variables, and
  // the last needs no NUL after it.
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string_view::npos) end = environment.size();
    if (end > at) opts.env.emplace_back(environment.substr(at, end - at));
    at = end + 1;
  }
  return opts;
}

// Waits for PID, asking every second; an answer but "still running" ends it.
void wait_for_child(pid_t pid, result_codes* codes) {
  int exit_code = 0;
  rc_t rc;
  do rc = wait_process(pid, 1000, exit_code);
  while (rc == ERROR_CHILD_NOT_COMPLETE);
  // If the wait itself fails, CODES keeps what run_program stored, the process id.
  if (codes != nullptr && rc == NO_ERROR) {
    // Codes from 128 up count as an abnormal end: 137 gives code_terminate 1 and code_result 137,
    // while 3 gives 0 and 3.
    codes->code_terminate = exit_code >= 128 ? 1 : 0;
    codes->code_result = static_cast<std::uint32_t>(exit_code);
  }
}

// PROGRAM and its argument words, nothing mapped to the shell.  A path
// relative to no directory is taken in the child's directory; a bare name
// runs from there when it is present, else from $PATH.
std::vector<std::string> plain_argv(std::string_view program, std::string_view arguments,
                                    const std::string& cwd) {
  std::string native = dos_to_native(program);
  std::string path;
  // With cwd "/w", a bare "tool" becomes /w/tool if that exists and otherwise stays "tool". An
  // absolute program, or an empty cwd, skips this search.
  if (native.empty() || native[0] == '/' || cwd.empty()) {
    path = resolve_path(program);
  } else {
    std::string dir = resolve_path(cwd);
    path = resolve_path(dir + "/" + native);
    if (native.find('/') == std::string::npos && !os_exists(path)) path = native;  // from $PATH
  }
  if (path.find('/') == std::string::npos && os_exists(path)) path = "./" + path;
  std::vector<std::string> argv{path};
  for (std::string& a : split_arguments(arguments)) argv.push_back(std::move(a));
  return argv;
}

}  // namespace

std::string program_started(std::string_view program, const run_options& how) {
  std::vector<std::string> argv = how.shell_mapping ? program_argv(program, "") : plain_argv(program, "", how.cwd);
  return argv.empty() ? std::string() : argv[0];
}

void hang_up_group(pid_t leader, int grace_ms) {
  // If the group cannot be signalled there is nothing to wait for or kill.
  if (signal_group(leader, false) != NO_ERROR) return;
  std::int64_t deadline = monotonic_ms() + grace_ms;
  int code = 0;
  // Asks about the group, not the leader, because descendants can outlive it. The loop ends early
  // once the group is empty.
  while (group_alive(leader) && monotonic_ms() < deadline) {
    (void)wait_process(leader, 20, code);  // a leader of ours is reaped, not waited on as a zombie
    if (!group_alive(leader)) return;
    sleep_ms(20);
  }
  (void)signal_group(leader, true);
  (void)wait_process(leader, 1000, code);
}

rc_t run_program(std::string* object_name, int exec_flags, std::string_view arguments,
                 std::string_view environment, result_codes* codes, std::string_view program,
                 const run_options& how) {
  const bool detached = exec_flags == EXEC_BACKGROUND;
  ProcessOptions opts = child_options(environment, detached, how);
  std::vector<std::string> argv = how.shell_mapping ? program_argv(program, arguments)
                                                    : plain_argv(program, arguments, how.cwd);
  pid_t pid = 0;
  rc_t rc = detached ? run_detached(argv, opts, pid) : run_async(argv, opts, pid);
  if (rc != NO_ERROR) {
    // The vector can be empty, in which case the caller's own text is reported.
    if (object_name != nullptr) *object_name = argv.empty() ? std::string(program) : argv[0];
    return rc;
  }
  // Set before the wait, which replaces both values when it succeeds.
  if (codes != nullptr) *codes = result_codes{static_cast<std::uint32_t>(pid), 0};
  if (detached) return NO_ERROR;
  hook_child_started(pid);
  if (exec_flags == EXEC_SYNC) wait_for_child(pid, codes);
  // Reached at once for the flags that do not wait, so such a child leaves the list while it may
  // still be running.
  hook_child_ended(pid);
  return NO_ERROR;
}
