#include "platform/process.h"

namespace platform {

rc_t run_wait(const std::vector<std::string>&, const ProcessOptions&, int&) { return ERROR_NOT_SUPPORTED; }
rc_t run_async(const std::vector<std::string>&, const ProcessOptions&, pid_t&) { return ERROR_NOT_SUPPORTED; }
rc_t run_detached(const std::vector<std::string>&, const ProcessOptions&, pid_t&) { return ERROR_NOT_SUPPORTED; }
rc_t wait_process(pid_t, long, int&) { return ERROR_NOT_SUPPORTED; }
rc_t kill_process(pid_t, bool) { return ERROR_NOT_SUPPORTED; }
rc_t kill_process_tree(pid_t, bool) { return ERROR_NOT_SUPPORTED; }
bool process_alive(pid_t) { return false; }
pid_t own_pid() { return 0; }
pid_t max_pid() { return 0; }
rc_t set_priority(int, int, int, pid_t) { return ERROR_NOT_SUPPORTED; }
std::string shell_path() { return "/bin/sh"; }
std::string shell_quote(std::string_view) { return {}; }
std::vector<std::string> split_arguments(std::string_view) { return {}; }
std::vector<std::string> program_argv(std::string_view, std::string_view) { return {}; }

}  // namespace platform
