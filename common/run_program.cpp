#include "common/run_program.h"

#include <vector>

#include "common/file_layer_hooks.h"
#include "platform/file.h"
#include "platform/process.h"

using namespace platform;

namespace {

ProcessOptions child_options(std::string_view environment, bool detached) {
  ProcessOptions opts;
  const file_layer_state& st = file_state();
  if (!detached) {
    int line = st.caller_handle.load();
    int log = st.log_handle.load();
    if (st.inherit_line.load() && line != NO_HANDLE && os_is_open(line)) opts.inherit(line);
    if (st.inherit_log.load() && log != NO_HANDLE && os_is_open(log)) opts.inherit(log);
  }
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
  if (codes != nullptr && rc == NO_ERROR) {
    codes->code_terminate = exit_code >= 128 ? 1 : 0;
    codes->code_result = static_cast<std::uint32_t>(exit_code);
  }
}

}  // namespace

rc_t run_program(std::string* object_name, int exec_flags, std::string_view arguments,
                 std::string_view environment, result_codes* codes, std::string_view program) {
  const bool detached = exec_flags == EXEC_BACKGROUND;
  ProcessOptions opts = child_options(environment, detached);
  std::vector<std::string> argv = program_argv(program, arguments);
  pid_t pid = 0;
  rc_t rc = detached ? run_detached(argv, opts, pid) : run_async(argv, opts, pid);
  if (rc != NO_ERROR) {
    if (object_name != nullptr) *object_name = argv.empty() ? std::string(program) : argv[0];
    return rc;
  }
  if (codes != nullptr) *codes = result_codes{static_cast<std::uint32_t>(pid), 0};
  if (detached) return NO_ERROR;
  hook_child_started(pid);
  if (exec_flags == EXEC_SYNC) wait_for_child(pid, codes);
  hook_child_ended(pid);
  return NO_ERROR;
}
