#pragma once
// The record image before reading (defaults) and after it (the checks of a
// whole configuration, with the values they fill in).
#include "common/node_config.h"
#include "config/report.h"

inline constexpr const char* DEFAULT_CPUTYPE = "What computer brand are you using";
// The default title of menu M ("VORLAN Linux BBS - MAIN MENU", ...: the host's name).
[[nodiscard]] const char* default_menu_header(menu_id m);
// The title field of menu M.
[[nodiscard]] char (&menu_header_field(node_config& c, menu_id m))[MENU_HDR_SIZE];
[[nodiscard]] const char (&menu_header_field(const node_config& c, menu_id m))[MENU_HDR_SIZE];

// Zero-fills the image of node N and sets the defaults.
void set_config_defaults(node_config& c, int node);

// True for a directory text that names a drive ("C:...") or an absolute
// Linux path ("/...").
[[nodiscard]] bool has_drive_or_root(const char* dir);

struct check_totals {
  int errors = 0;
  int warnings = 0;
};

// Checks node N's image after a clean read, fills in what the checks
// fill in (priorities, XCMD_CHAR, trailing backslashes) and prints the
// messages and the totals.  Errors mean the run must end.
[[nodiscard]] check_totals check_config(node_config& c, int node, report& out);
