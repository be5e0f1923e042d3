#pragma once
// vsession's main routine: start-up, the logon, the main loop and the
// normal end of a session.
//
// The parts of the session that are built elsewhere (display files, the
// logon, the bases, the menus, the logoff) are reached through the seams
// below.  Each starts with a plain default so the flow runs without them:
// a display file is "not shown", the logon reads one line from the caller
// and fails, the menus end the session.
#include <cstdint>
#include <string_view>

#include "common/user_rec.h"

inline constexpr char VSESSION_VERSION[] = "6.00D2";

struct startup_seams_t {
  // Shows a display file of DISPLAY_DIR by its base name ("PRELOG");
  // true when it was shown.
  bool (*show_file)(std::string_view name) = nullptr;
  // A fresh record for an unknown caller.
  void (*new_user_rec)(user_rec& rec) = nullptr;
  // Opens rje.dat with base 0 made current.
  void (*open_rje_dat)() = nullptr;
  // The logon dialogue (mode 0); true when a caller is logged on.
  bool (*login)(int mode) = nullptr;
  // Message and file base 0, then the user's own bases.
  void (*select_bases)() = nullptr;
  void (*start_monitor_cmd)() = nullptr;
  // The screens after the logon: personal screens, HELLO screens and
  // bulletins, the mailbox check, the new-mail watch.
  void (*logon_screens)() = nullptr;
  // The menus; each answers as its loop does (-1: disconnect).
  int (*main_menu)() = nullptr;
  int (*file_menu)() = nullptr;
  int (*msg_menu)() = nullptr;
  int (*sysop_menu)() = nullptr;
  int (*rje_menu)() = nullptr;
  int (*child_menu)() = nullptr;
  // The logoff sequence of a logged-on caller.
  void (*logoff)() = nullptr;
  // The job threads stopped writing, before the session's handles close.
  void (*stop_jobs)() = nullptr;
};
[[nodiscard]] startup_seams_t& startup_seams();

// The logon's word to the supervisor that the online record is to be
// written back: the caller's 32-bit ID is published first (CALLER_ID),
// then USER_WRITEBACK becomes 1, so the supervisor never sees the mark
// with the previous caller's ID.
void publish_caller_for_writeback(std::int32_t id);

// The seams back to their defaults and the segments detached.  Part of
// reset_session.
void reset_startup();

// The whole program: the exit code.
int vsession_main(int argc, char** argv);

// Steps that tests reach one at a time.
// Corrected priority class and level for a node (the console node gets
// idle 31, others regular 0, when the configuration holds no valid one).
void fix_priority(std::int16_t& klass, std::int16_t& level, bool console_node);
// The main loop's dispatch of one main-menu answer; false ends the loop.
[[nodiscard]] bool dispatch_menu(int answer);
