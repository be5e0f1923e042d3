#pragma once
// The main menu: the node's 21 options with their keys, levels and texts,
// drawn from the MAINMENU display file or built in two columns; the page
// to the sysop, the statistics screen and expert mode.  show_prompt serves
// the other menus too.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int MAIN_OPTIONS = 21;
inline constexpr std::size_t MENU_BLOCK_MAX = 1490;

// The option numbers: their order is their meaning.
enum main_option : int {
  OPT_MSG, OPT_FILE, OPT_RJE, OPT_BULLETIN, OPT_QUESTION, OPT_COMMENT, OPT_PAGESYS, OPT_WHO,
  OPT_CHAT, OPT_INITIAL, OPT_USERS, OPT_PARMS, OPT_STATS, OPT_CHILD, OPT_NEWS, OPT_GOODBYE,
  OPT_EXPERT, OPT_HELP, OPT_SYSOP, OPT_OPT1, OPT_OPT2
};

// The menu block every built-in menu sends in one write.
struct menu_state {
  std::string block;
  // 0 no block is built, 1 the next line starts one, 2 lines are appended.
  int block_state = 0;
};
[[nodiscard]] menu_state& menu();
// Part of reset_session.
void reset_menu();

// What the main menu reaches that other rooms serve.  Each starts empty:
// the option returns to the menu and shows nothing.
struct menu_seams_t {
  void (*comment_to_sysop)() = nullptr;
  void (*group_chat)() = nullptr;
  // The sysop chat (the page answered, or the operator's request).
  void (*sysop_chat)() = nullptr;
  void (*user_settings)() = nullptr;
  // The database record counts at the end of the statistics.
  void (*show_record_counts)() = nullptr;
};
[[nodiscard]] menu_seams_t& menu_seams();

// One pass through the menu up to a command that leaves it: 0 logoff,
// 1 file menu, 2 message menu, 3 sysop menu, 4 remote jobs, 5 child
// programs.
[[nodiscard]] int main_menu();

// A menu of the node's options, drawn in two columns from its texts or by
// its display file.  The display file's name is looked for once; when it
// goes missing the built-in menu takes its place.
struct option_menu {
  int options = 0;
  const char* keys = nullptr;        // one key per option
  const char (*texts)[41] = nullptr;
  std::string header;
  std::string file;                  // the display file, without extension
  std::string probe;                 // its name as looked for ("mainmenu")
  bool (*allowed)(int option) = nullptr;
  bool scr = false, bbs = false;     // FILE.scr and FILE.bbs exist
};
// Looks for the menu's display files.
void find_menu_files(option_menu& m);
// The menu shown and its allowed keys appended to PROMPT, closed with
// ") => "; false when the display file was missing and the pass is to
// start again.
[[nodiscard]] bool draw_option_menu(option_menu& m, std::string& prompt);

// What read_menu_choice answers besides an option number.
inline constexpr int MENU_ASK_AGAIN = -1;  // refused for the caller's level: prompt again
inline constexpr int MENU_CHAT = -2;       // a chat request is waiting
inline constexpr int MENU_ENDING = -3;     // the session is ending
// Reads answers until one names an option the caller may use (a key of
// no option is rubbed out with a bell; one above his level too, or, with
// BADCMDMSG, refused in words).
[[nodiscard]] int read_menu_choice(const option_menu& m);
// The time left and the prompt, sent in one write.
void send_menu_prompt(std::string_view prompt);

// Appends one line to the menu block (nothing when no block is built).
void add_menu_line(std::string_view line);
// Ends the block with TEXT and sends it in one write.
void show_prompt(std::string_view text);
// print_stat_line ("label: value" in the statistics colours) is in
// settings.h, whose pages use it too.
// "HH:MM" of a seconds-of-the-day value.
void print_time_of_day(std::uint32_t seconds);
[[nodiscard]] std::string time_of_day_text(std::uint32_t seconds);

// The statistics screen; the page to the sysop.
void system_statistics();
void page_sysop();
// Paging is allowed at NOW (seconds of the day): begin <= now <= end.
[[nodiscard]] bool within_paging_hours(std::uint32_t begin, std::uint32_t end, std::uint32_t now);
// "OS/2 Version" line's numbers from the host's version.
[[nodiscard]] std::string os_version_text();
