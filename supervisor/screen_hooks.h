#pragma once
// Where the screen routines hand over to the operator commands and the
// timed commands.  Empty entries are skipped.
#include <functional>
#include <string_view>

struct screen_hooks_t {
  // A remote sysop request found in node `index`'s third status line
  // (0xFF "#" ...).
  std::function<void(int index, char* text)> remote_request;
  // During a remote request: the INFO screen's lines for the requester.
  std::function<void(std::string_view text)> echo_to_requester;
  // The timed commands that are due, once a minute.
  std::function<void()> run_due_ace;
};

[[nodiscard]] screen_hooks_t& screen_hooks();
