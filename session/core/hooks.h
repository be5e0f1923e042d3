#pragma once
// Seams through which the line layer reaches parts of the session that
// are built elsewhere.  Each starts empty (nothing happens) and is set
// once at start-up by the part that serves it.
#include <string>

struct file_rec;

struct session_hooks_t {
  // F7 at the local keyboard during line entry: the sysop chat.
  void (*sysop_chat_hook)() = nullptr;
  // Ctrl-O during line entry: the caller's notepad.
  void (*notepad_hook)() = nullptr;
  // The file change menu: file F's long description written (DESFILE 0)
  // or edited; F's DESFILE then says whether one exists.
  void (*file_description_hook)(file_rec& f) = nullptr;
  // The date changed during the call: the period accounting of the logon.
  void (*period_accounting_hook)() = nullptr;
  // The current message base's text directory (for LOG_MSGS); unset: the
  // node's MSG_DIR.
  std::string (*msg_text_dir_hook)() = nullptr;
};
[[nodiscard]] session_hooks_t& session_hooks();
