/*
 * Keeps the lines being edited and the editors' flags in one static object, reached through
 * workspace(). The size of msg_lines alone tells whether the workspace is held: there is no second
 * flag to keep in step, and reading or setting a line tests that size first. Flags and line_count
 * outlast free_msg_lines; reset_workspace puts them back.
 */
#include "session/messages/workspace.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/line/activity.h"
#include "session/messages/messages.h"

workspace_state& workspace() {
  static workspace_state state;
  return state;
}

void reset_workspace() { workspace() = workspace_state{}; }

editor_seams_t& editor_seams() {
  static editor_seams_t seams;
  return seams;
}

void alloc_msg_lines() {
  workspace_state& w = workspace();
  try {
    w.msg_lines.assign(MSG_MAX_LINES, msg_line_t{});
  } catch (const std::bad_alloc&) {
    log_activity("Out of memory for the message workspace");
    end_session();
  }
  w.max_lines = MSG_MAX_LINES;
  messages().cur_msg.MSGXCMD = session().node_cfg->XCMD_CHAR;
}

void free_msg_lines() {
  workspace_state& w = workspace();
  w.msg_lines.clear();
  // clear() keeps the capacity; this asks for the memory back.
  w.msg_lines.shrink_to_fit();
}

bool msg_lines_held() { return !workspace().msg_lines.empty(); }

std::string_view msg_line(std::size_t i) {
  workspace_state& w = workspace();
  if (i >= w.msg_lines.size()) return {};
  const msg_line_t& l = w.msg_lines[i];
  return std::string_view(l.data(), strnlen(l.data(), l.size()));
}

void set_msg_line(std::size_t i, std::string_view text) {
  workspace_state& w = workspace();
  if (i >= w.msg_lines.size()) return;
  msg_line_t& l = w.msg_lines[i];
  // One byte stays for the terminator: of 100 characters 80 are copied, and byte 80 becomes zero.
  std::size_t n = std::min(text.size(), l.size() - 1);
  if (n) std::memcpy(l.data(), text.data(), n);  // an empty view may hold no pointer
  std::fill(l.begin() + static_cast<std::ptrdiff_t>(n), l.end(), '\0');
}

void note_editor_saved(bool saved) {
  workspace_state& w = workspace();
  w.msg_saved = saved;
  // Outside a file description desfile keeps its value.
  if (messages().writing_file_description) w.desfile = saved ? 1 : 0;
}
