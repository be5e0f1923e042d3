#pragma once
// The file menu: the node's 18 options with their keys, levels and texts,
// drawn from the FILEMENU display file or built in two columns like the
// main menu, and the choice of file base.
inline constexpr int FILE_OPTIONS = 18;

// The option numbers: their order is their meaning.
enum file_option : int {
  FILE_QUIT, FILE_INFO, FILE_LIST, FILE_DL, FILE_UL, FILE_NEW, FILE_SRCH, FILE_STATS, FILE_GOODBYE,
  FILE_HELP, FILE_EXT, FILE_READ, FILE_CHANGE, FILE_MAKELIST, FILE_BASE, FILE_OPT1, FILE_OPT2, FILE_UTILS
};

// The menu's loop: 0 back to the main menu, -1 the session is to end.
[[nodiscard]] int file_menu();
