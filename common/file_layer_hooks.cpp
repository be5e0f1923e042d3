/*
 * Routes output, logging, input checks and session or child events to replaceable callbacks held
 * in one process-wide table. With no callback set, text goes to the standard streams,
 * hook_check_input answers true and the rest do nothing.
 */
#include "common/file_layer_hooks.h"

#include <cstdio>
#include <string>

file_layer_hooks& file_hooks() {
  // Built on first use, so callers need no set-up order.
  static file_layer_hooks hooks;
  return hooks;
}

file_layer_state& file_state() {
  static file_layer_state state;
  return state;
}

namespace {
void write_to(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}
}  // namespace

void hook_put_string(std::string_view text) {
  if (file_hooks().put_string) file_hooks().put_string(text);
  else write_to(stdout, text);
}

void hook_put_line(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  hook_put_string(line);
}

void hook_local_print(std::string_view text) {
  if (file_hooks().local_print) file_hooks().local_print(text);
  else write_to(stderr, text);
}

void hook_log_activity(std::string_view text) {
  if (file_hooks().log_activity) file_hooks().log_activity(text);
}

// True by default, so the wait in pipe_read ends after one 125 ms sleep.
bool hook_check_input() { return file_hooks().check_input ? file_hooks().check_input() : true; }

void hook_end_session() {
  if (file_hooks().end_session) file_hooks().end_session();
}

void hook_child_started(pid_t pid) {
  if (file_hooks().child_started) file_hooks().child_started(pid);
}

void hook_child_ended(pid_t pid) {
  if (file_hooks().child_ended) file_hooks().child_ended(pid);
}
