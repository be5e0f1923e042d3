#pragma once
// The operator's console screen: colours, the message line, the node
// panels, the clock row, the saved screen and the drawing of the whole
// screen.  Rows and columns are 1-based.
#include <array>
#include <string_view>

#include "common/node_config.h"
#include "platform/console.h"

// The screen's size.
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLS = 80;
// Screen rows of the layout.
inline constexpr int CLOCK_ROW = 5;
inline constexpr int COMMAND_ROW = 19;
inline constexpr int MESSAGE_ROW = 20;
inline constexpr int PANEL_WIDTH = 76;
inline constexpr int MESSAGE_WIDTH = 79;

// The screen's state: the console's colours and flags, and the saved
// screen.
struct console_state_t {
  int logo_colour = 13;
  int frame_colour = 4;
  int update_colour = 11;
  int message_colour = 12;
  int exit_colour = 7;
  int help_page = 1;
  bool keep_help_page = false;
  bool logo_only = false;
  bool redraw_clock = false;
  int last_hour = 0;
  int last_minute = 0;
  int top_node = 1;
  int term_rows = 0, term_cols = 0;    // the terminal's size as last seen
  std::array<platform::Cell, SCREEN_ROWS * SCREEN_COLS> saved_screen{};  // save_screen
};
[[nodiscard]] console_state_t& console_state();
// The screen's state and its hooks back to their start (reset_tarn).
void reset_screen();

// Selects a foreground attribute 0-31 (16-31 blinking) and a background
// 0-7 by ANSI sequences written to the console.
void set_color(int foreground, int background = 0);
// Formats and writes to standard output (the screen).
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The message line: replaces the message before; cut at the first CR
// and to 79 characters.
void show_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a node panel row (7 + 4 x index + 0..2), unless the screen
// shows the same text already or the row is outside the panel window.
void panel_write(int row, std::string_view text);
// The same for a node's status line: a remote sysop request (0xFF "#")
// in a third status line is carried out instead, and its first byte then
// set to 0.
void panel_write(int row, char (&text)[STATUS_LINE_SIZE]);
// The clock row; redrawn when the minute changed or when forced.  Also
// notes a terminal too small for the screen (check_screen_size).
void update_clock(bool force = false);
void check_screen_size();
void save_screen();
void restore_screen();
void draw_logo();
