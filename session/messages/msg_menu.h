#pragma once
// The message menu: the node's 13 options with their keys, levels and
// texts, drawn from the MSGMENU display file or built in two columns
// like the main menu; the caller's choice of conferences and the change of
// message base.
#include <cstdint>

inline constexpr int MSG_OPTIONS = 13;

// The option numbers: their order is their meaning.
enum msg_option : int {
  MSG_QUIT, MSG_UPDT, MSG_READ, MSG_SCAN, MSG_ENTER, MSG_KILL, MSG_SRCH, MSG_CHECK, MSG_GOODBYE,
  MSG_HELP, MSG_BASE, MSG_OPT1, MSG_OPT2
};

// What the menu reaches that the other message rooms serve.  Each starts
// empty: the option returns to the menu and shows nothing.
struct msg_menu_seams_t {
  void (*reader)() = nullptr;
  void (*scan)() = nullptr;
  void (*enter_msg)() = nullptr;
  void (*kill)() = nullptr;
  void (*search)() = nullptr;
  // The mailbox check in MODE ('A': all of the caller's mail).
  void (*check_mailbox)(char mode) = nullptr;
};
[[nodiscard]] msg_menu_seams_t& msg_menu_seams();

// True while check_mailbox runs from the menu's CHECK option.
[[nodiscard]] bool mailbox_check_from_menu();

// The menu's loop: 0 back to the main menu, -1 the caller said goodbye.
[[nodiscard]] std::int16_t msg_menu();
void choose_conference();
void change_msgbase();

// Part of reset_session.
void reset_msg_menu();
