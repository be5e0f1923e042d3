#pragma once
// The full-screen editor: an 80x25 ANSI screen with a help panel, a
// status row and a window of 13 rows over the message workspace.  The
// window's text lives on the session's own screen (everything sent to
// the caller is drawn there too), so the editor reads rows back from it
// whenever a row or the window is stored into the workspace; the cursor
// is asked of it after every key.  ESC ESC opens its options: the header,
// the message replied to shown again or reread with lines marked for
// quoting, and the notepad.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Screen geometry, rows and columns from 1.
inline constexpr int ED_STATUS_ROW = 8;
inline constexpr int ED_FIRST_ROW = 10;
inline constexpr int ED_LAST_ROW = 22;
inline constexpr int ED_ROWS = ED_LAST_ROW - ED_FIRST_ROW + 1;
inline constexpr int ED_COLS = 73;
// The last line a window may start at: its 13 rows end at the 150th line.
inline constexpr int ED_TOP_MAX = 137;
inline constexpr std::size_t ED_SEARCH_MAX = 30;
inline constexpr std::size_t ED_MARKED_MAX = 74;
inline constexpr std::size_t ED_QUOTE_MAX = 71;

// Runs the editor on the workspace for cur_msg; returns when the caller
// saved or abandoned the text.
void ansi_editor();

// What the options menu reaches that other rooms serve.  Unset: the
// header shows nothing, "?" at the notepad question lists nothing and a
// copied note gets no title.
struct ansi_editor_seams_t {
  void (*show_msg_header)() = nullptr;
  void (*list_notes)() = nullptr;
  void (*set_note_title)(unsigned note) = nullptr;
};
[[nodiscard]] ansi_editor_seams_t& ansi_editor_seams();

// ---- the parts of the editor that need no screen, for its tests ----

// TOP kept within 0 to ED_TOP_MAX.
[[nodiscard]] int editor_top_bounds(int top);
// Where page down puts the window for a text of COUNT lines.
[[nodiscard]] int page_down_top(int top, int count);
// Where page up puts it.
[[nodiscard]] int page_up_top(int top, int count);
// Replaces every occurrence of FROM in LINE by TO, each only when the line
// stays within 72 characters; the occurrences replaced, and in REFUSED
// whether one was left for lack of room.
[[nodiscard]] unsigned replace_in_line(std::string& line, std::string_view from, std::string_view to,
                                       bool& refused);
// A row's text as it is read back: its first 73 characters with the
// trailing blanks cut; a row of blanks only stays as it is.
[[nodiscard]] std::string row_read_back(std::string_view row);

// Lines of an original (or a note) for quoting: up to 150, each cut to
// 74 characters, and the marks set by the caller.
struct quote_table {
  std::array<std::string, 150> text;
  std::array<bool, 150> marked{};
  std::uint16_t kept = 0;
  bool any_marked() const;
  void clear();
};
// Marks FIRST to LAST (either order) of the lines kept: 1 when marked, 0
// when LAST lies outside 1 to kept (nothing marked), -1 when FIRST does.
int mark_lines(quote_table& q, long first, long last);
