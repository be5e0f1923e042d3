#pragma once
// Seams through which the line layer reaches parts of the session that
// are built elsewhere.  Each starts empty (nothing happens) and is set
// once at start-up by the part that serves it.
#include <string>

// F7 at the local keyboard during line entry: the sysop chat.
extern void (*sysop_chat_hook)();
// Ctrl-O during line entry: the caller's notepad.
extern void (*notepad_hook)();
// The date changed during the call: the period accounting of the logon.
extern void (*period_accounting_hook)();
// The current message base's text directory (for LOG_MSGS); unset: the
// node's MSG_DIR.
extern std::string (*msg_text_dir_hook)();
