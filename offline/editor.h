#pragma once
// quill's full-screen editor: up to 150 lines of 72 characters in a
// window of 13 rows (10 to 22).  The rows on the screen are the working
// copy; they are read back into the lines before the window moves or the
// edit ends.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "offline/screen.h"

namespace offline {

inline constexpr int EDITOR_MAX_LINES = 150;
inline constexpr int EDITOR_LINE_WIDTH = 72;

struct EditorSetup {
  std::string_view packet;
  bool has_original = false;  // a reply: the message at ORIGINAL can be re-read and quoted
  std::size_t original = 0;
  int lines_per_page = 23;
  int max_lines = EDITOR_MAX_LINES;
};

class Editor {
 public:
  Editor(EditorSetup setup, const Screen& screen);
  // Edits until saved (true, LINES the text up to its last line that is
  // not blank) or aborted (false).
  [[nodiscard]] bool run(std::vector<std::string>& lines);

 private:
  static constexpr int TOP_ROW = 10, BOTTOM_ROW = 22, WINDOW_ROWS = 13, END_COL = 73;

  [[nodiscard]] int key_code();
  void draw_all();
  void draw_window();
  void draw_row(int row);
  void status(std::string_view text);
  void status_range();
  void place() const;
  [[nodiscard]] std::string row_text(int row) const;
  void sync();
  [[nodiscard]] int line_count() const;
  [[nodiscard]] int index() const { return top_ + row_ - TOP_ROW; }
  void set_top(int top);
  [[nodiscard]] std::string prompt(std::string_view question, std::size_t n);

  void type_char(char c);
  void wrap_word(char c);
  void enter();
  void up();
  void down();
  void insert_lines();
  void delete_line();
  void goto_line();
  void search();
  void replace();
  void list_text();
  [[nodiscard]] bool confirm(std::string_view question);
  void options();
  void reread_original();
  void mark_lines(int shown);

  EditorSetup e_;
  const Screen& s_;
  std::vector<std::string> lines_;
  int top_ = 0, row_ = TOP_ROW, col_ = 1;
  std::string last_search_;
  int last_found_ = -1;
  struct Quote {
    std::string text;
    bool marked = false;
  };
  std::vector<Quote> quotes_;
};

}  // namespace offline
