#pragma once
// One run of the full-screen editor: its window over the workspace, the
// screen routines it draws and reads back with, and the options menu.
// Shared by ansi_editor.cpp (screen, keys) and ansi_editor_options.cpp.
#include <cstdint>
#include <string>
#include <string_view>

#include "session/messages/ansi_editor.h"

class editor_run {
 public:
  // Start to End of one run.
  void run();

  // ---- screen ----
  void goto_xy(int row, int col);
  void cursor(int& row, int& col) const;
  [[nodiscard]] std::string read_screen_line(int row) const;
  void store_row(int row);
  void store_window();
  void redraw_window();
  void status_prompt(std::string_view text);
  void status_message(std::string_view text);
  void show_line_range();
  void show_editor_help();
  void draw_editor_screen();
  // Rows 1-8 cleared, the cursor on row 1.
  void clear_top_rows();
  // Colour 14, the editor's screen, colour 15, the window.
  void redraw_all();

  // ---- input ----
  // One key (0 when the session ends).
  [[nodiscard]] std::uint8_t key();
  // A line read at the cursor: command mode (an empty Enter ignored) or
  // answer mode; no CR LF echoed.
  [[nodiscard]] std::string ask(std::uint16_t max, bool command_mode);
  // A yes/no-length answer: one character with HOTKEYS, else two.
  [[nodiscard]] std::string ask_short(bool command_mode);

  // ---- the options menu (ansi_editor_options.cpp) ----
  void editor_options();

  // ---- state ----
  int top = 0;
  std::string search_text;
  quote_table quotes;
  bool ended = false;

 private:
  enum class done { no, yes };
  done act(std::uint8_t c, int row, int col);
  void type_char(std::uint8_t c, int row, int col);
  void word_wrap();
  void new_line(int row);
  void page_down();
  void page_up();
  void go_to_line();
  void search();
  void search_replace();
  void insert_line(int row, int col);
  [[nodiscard]] bool insert_empty_line(int row);
  void bring_in_marked(int row);
  void delete_line(int row, int col);
  void type_text();
  void play();
  done save();
  done abandon();
  void delete_char(int row, int col);
  void insert_char(int row, int col);
  [[nodiscard]] std::uint8_t cursor_sequence();

  // options menu steps
  void show_options_menu();
  void options_header();
  void replay_original();
  void reread_with_marking(int note);
  void notepad_facilities();
  void copy_to_note(unsigned note);
  [[nodiscard]] bool open_original_text(std::string& text, bool& found);
};
