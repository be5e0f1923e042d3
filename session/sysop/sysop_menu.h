#pragma once
// The sysop menu: the command shell, the database editors and the user
// printout, the file-base utilities, the node activity logs and the snoop,
// the remote supervisor console, the database statistics and three
// display files.  Every item checks the sysop's level itself, whatever
// level the node's configuration gives it: the tools read every user's
// data.
#include <functional>

// The editors and the printout, served by their own files.  Until one is
// set its item says it is not available and returns to the menu.
struct sysop_seams_t {
  std::function<void()> msg_editor;
  std::function<void()> user_editor;
  std::function<void()> print_users;
};
[[nodiscard]] sysop_seams_t& sysop_seams();

// 0 back to the main menu, -1 the sysop said goodbye.
[[nodiscard]] int sysop_menu();

// True when the online caller has the sysop's level (SYSOP_LVL).
[[nodiscard]] bool caller_is_sysop();

// The main menu's sysop seam and the statistics' record counts.
void wire_sysop();
