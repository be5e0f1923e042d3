/*
 * Edits a message full screen, with the screen itself as the working copy: typed characters are
 * put out, and rows are read back from the console's cells into the workspace's lines. run() takes
 * keys one by one and act() carries them out until one answers done::yes or the session ends. top
 * is the workspace line, counted from 0, that stands on the window's first row. Commands that move
 * the window or shift lines first store it, then change top or the lines, then redraw; in another
 * order, text typed since the last store would be lost.
 */
#include "session/messages/ansi_editor.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/caller_text.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/messages/ansi_editor_run.h"
#include "session/messages/entry.h"
#include "session/messages/workspace.h"

namespace {

// The control code of a capital letter: 'W' is 87 and '@' is 64, so Ctrl-W is 23.
constexpr std::uint8_t ctrl(char c) { return static_cast<std::uint8_t>(c - '@'); }
constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t DEL = 127;
const std::string RULER(72, '-');

// The console's extended keys as the control keys they stand for.
std::uint8_t console_key(std::uint8_t scan) {
  // 0 means the key has no command here, and key() then waits for the next one.
  switch (scan) {
    case platform::SCAN_HOME: case 115: return ctrl('Q');  // Home, Ctrl-Left
    case platform::SCAN_UP: return ctrl('W');
    case platform::SCAN_PGUP: return ctrl('R');
    case platform::SCAN_LEFT: return ctrl('A');
    case platform::SCAN_RIGHT: return ctrl('D');
    case platform::SCAN_END: case 116: return ctrl('E');    // End, Ctrl-Right
    case platform::SCAN_DOWN: return ctrl('Z');
    case platform::SCAN_PGDN: return ctrl('F');
    case platform::SCAN_INS: return ctrl('B');
    case platform::SCAN_DEL: return ctrl('G');
    default: return 0;
  }
}

// The text's line count after the window was stored: one more than the
// last line that is not blank; unchanged when all are blank.
void recount_lines() {
  workspace_state& w = workspace();
  for (std::size_t i = w.msg_lines.size(); i > 0; --i) {
    if (!is_blank(msg_line(i - 1))) {
      w.line_count = static_cast<std::uint16_t>(i);
      return;
    }
  }
}

std::uint16_t lines() { return workspace().line_count; }

// The row's text up to its last non-blank character.
std::size_t text_length(const std::string& row) {
  std::size_t n = row.find_last_not_of(' ');
  return n == std::string::npos ? 0 : n + 1;
}

}  // namespace

ansi_editor_seams_t& ansi_editor_seams() {
  // One object for the whole program, made at the first call; a change through the reference is
  // seen by later callers.
  static ansi_editor_seams_t seams;
  return seams;
}

// ---- screen ----

void editor_run::goto_xy(int row, int col) { put_string(str_printf("\033[%d;%dH", row, col)); }

// The position comes from the local console and is not tracked here, so it has to be asked for
// again after output that moves the cursor.
void editor_run::cursor(int& row, int& col) const { local_cursor(row, col); }

// Rows are counted from 1 as in the escape sequences, the console's cells from 0.
std::string editor_run::read_screen_line(int row) const {
  std::string text;
  for (const platform::Cell& c : platform::vio_read_cell_str(row - 1, 0, ED_COLS))
    text.push_back(static_cast<char>(c.ch));
  return row_read_back(text);
}

void editor_run::store_row(int row) {
  if (row < ED_FIRST_ROW || row > ED_LAST_ROW) return;
  set_msg_line(static_cast<std::size_t>(top + row - ED_FIRST_ROW), read_screen_line(row));
}

// Call this while the text is still on the screen. After a clear it would read blanks and store
// them over the message.
void editor_run::store_window() {
  for (int r = ED_FIRST_ROW; r <= ED_LAST_ROW; ++r) store_row(r);
  recount_lines();
}

void editor_run::redraw_window() {
  for (int r = ED_FIRST_ROW; r <= ED_LAST_ROW; ++r) {
    goto_xy(r, 1);
    std::string_view line = msg_line(static_cast<std::size_t>(top + r - ED_FIRST_ROW));
    // The row is erased first, or a shorter line would leave the old one's tail; the cut at
    // ED_COLS keeps a long line off the next row.
    put_string("\033[K");
    put_string(line.substr(0, ED_COLS));
  }
}

// Leaves the cursor behind the text, ready for an answer; the caller saves and restores the
// position around it. status_message does that itself, for texts that need no answer.
void editor_run::status_prompt(std::string_view text) {
  goto_xy(ED_STATUS_ROW, 1);
  put_string("\033[K");
  put_string(text);
}

void editor_run::status_message(std::string_view text) {
  put_string("\033[s");
  status_prompt(text);
  put_string("\033[u");
}

// Ends in colour 15, the colour of the text, so typing can go on after it.
void editor_run::show_line_range() {
  set_colour(11, 0);
  status_message(str_printf("Lines %u - %u", unsigned(top + 1), unsigned(top + ED_ROWS)));
  set_colour(15, 0);
}

void editor_run::show_editor_help() {
  const bool serial = session().line_type.load() == LINE_SERIAL;
  static const char* const panel[] = {
      "         /\\                   //\\\\          \263 K=End (save)  \263 T=Type Msg",
      "       Ctrl-W                Ctrl-R         \263 Y=Delete Line \263 X=Play Msg (go)",
      "< Ctrl-A    Ctrl-D > << Ctrl-Q    Ctrl-E >> \263 G=Delete Char \263 B=Insert Char",
      "       Ctrl-Z                Ctrl-F         \263 L=Abort Msg   \263 O=Search",
      "         \\/                   \\\\//          \263 V=Insert Line \263 U=Search/Replace",
  };
  goto_xy(1, 1);
  set_colour(12, 0);
  put_string(serial ? "* * THE FOLLOWING CTRL-KEYS CAN BE USED * * \263 Ctrl-Key Combinations:"
                    : " * * ANSI SCREEN CONTROLS IN EFFECT * *     \263 Ctrl-Key Combinations:");
  set_colour(14, 0);
  for (int i = 0; i < 5; ++i) {
    goto_xy(2 + i, 1);
    put_string(panel[i]);
  }
  goto_xy(7, 1);
  put_string(str_printf("                               Max %03d lines\263 I=TAB         \263 N=Goto Line#",
                        int(MSG_MAX_LINES)));
  // Row 7 is written twice: the second text fills the blanks left before "Max" with the note's
  // number or the hint for the options.
  goto_xy(7, 1);
  const workspace_state& w = workspace();
  if (w.in_notepad) {
    set_colour(15, 0);
    put_string(str_printf("* PERSONAL NOTEPAD (Note %02u) *", unsigned(w.note_number)));
  } else {
    set_colour(12, 0);
    put_string("Hit <ESC><ESC> for options.   ");
  }
  set_colour(14, 0);
}

// This wipes the text too, so the window must be stored before and redrawn after.
void editor_run::draw_editor_screen() {
  put_string("\033[2J");
  show_editor_help();
  goto_xy(ED_STATUS_ROW + 1, 1);
  put_string(RULER);
  goto_xy(ED_LAST_ROW + 1, 1);
  put_string(RULER);
  put_string("\033[10;1H");
}

// Stops at the status row; the rulers and the text below stay.
void editor_run::clear_top_rows() {
  for (int r = 1; r <= ED_STATUS_ROW; ++r) {
    goto_xy(r, 1);
    put_string("\033[K");
  }
  goto_xy(1, 1);
}

// Brings the editor back after a full-screen view. Callers place the cursor themselves afterwards.
void editor_run::redraw_all() {
  set_colour(14, 0);
  draw_editor_screen();
  set_colour(15, 0);
  redraw_window();
  show_line_range();
}

// ---- input ----

std::uint8_t editor_run::key() {
  // Extended keys are turned into control keys, and those without a command are skipped. A
  // negative answer means no key: the loop tries again after 50 ms unless the session is ending.
  // Then ended is set and 0 returned, so callers test ended before they use the key.
  for (;;) {
    int k = read_key();
    if (k >= KEY_EXTENDED) {
      std::uint8_t c = console_key(static_cast<std::uint8_t>(k & 0xFF));
      if (c != 0) return c;
      continue;
    }
    if (k >= 0) return static_cast<std::uint8_t>(k);
    if (session().session_ending.load()) {
      ended = true;
      return 0;
    }
    // A chat has the line for now; the text waits for it.
    platform::sleep_ms(50);
  }
}

std::string editor_run::ask(std::uint16_t max, bool command_mode) { return read_line_as(max, command_mode, true); }

std::string editor_run::ask_short(bool command_mode) {
  return ask(session().online_user->HOTKEYS ? 1 : 2, command_mode);
}

// ---- editing ----

void editor_run::run() {
  workspace_state& w = workspace();
  search_text.clear();
  set_shared_byte(session().node_cfg->SESSION_ACTIVITY, ACTIVITY_EDITOR);
  // The cursor and the rows are read back from the console, so output must not wait in a buffer.
  // play() and a refused save() turn this on again after the calls they make.
  session().unbuffered_output = true;
  w.msg_saved = false;
  top = 0;
  if (!w.editing_text) {
    for (std::size_t i = 0; i < w.msg_lines.size(); ++i) set_msg_line(i, "");
    w.line_count = 0;
  }
  set_colour(14, 0);
  draw_editor_screen();
  set_colour(15, 0);
  log_activity("Entering Message (ansi editor)");
  // draw_editor_screen left the cursor where typing begins; redraw_window moves it, so it is saved
  // and brought back.
  put_string("\033[s");
  redraw_window();
  put_string("\033[u");
  // recount_lines keeps the old count when the whole text is blank, so the count must start from 0
  // here.
  w.line_count = 0;  // counted again at the first store of the window
  show_line_range();

  while (!ended) {
    std::uint8_t c = key();
    if (ended) break;
    // ESC [ starts a cursor key and ESC ESC opens the options. After another key the ESC is
    // dropped and that key is carried out as if typed alone.
    if (c == ESC) {
      c = key();
      if (ended) break;
      if (c == '[') {
        c = cursor_sequence();
        if (c == 0) continue;
      } else if (c == ESC) {
        editor_options();
        continue;
      }
    }
    int row = 0, col = 0;
    cursor(row, col);
    if (act(c, row, col) == done::yes) break;
  }
  session().unbuffered_output = false;
  set_shared_byte(session().node_cfg->SESSION_ACTIVITY, ACTIVITY_MENUS);
}

// Digits and signs before the letter are skipped: after ESC [, the keys "1;5C" end at C and give
// Ctrl-D. A letter without a command gives 0, as does the end of the session.
std::uint8_t editor_run::cursor_sequence() {
  for (;;) {
    std::uint8_t c = key();
    if (ended) return 0;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) continue;
    switch (c) {
      case 'A': return ctrl('W');
      case 'B': return ctrl('Z');
      case 'C': return ctrl('D');
      case 'D': return ctrl('A');
      default: return 0;
    }
  }
}

editor_run::done editor_run::act(std::uint8_t c, int row, int col) {
  if (c >= ' ' && c != DEL) {
    // 0xFF and the 8-bit control introducers never reach a reader.
    if (caller_text_byte_kept(c)) type_char(c, row, col);
    return done::no;
  }
  switch (c) {
    case ctrl('W'):
      // The row is stored before the cursor leaves it, since what was typed there stands on the
      // screen alone until then. The same goes for Ctrl-Z.
      store_row(row);
      if (row <= ED_FIRST_ROW) page_up();
      else put_string("\033[1A");
      break;
    case ctrl('Z'):
      store_row(row);
      if (row >= ED_LAST_ROW) page_down();
      else put_string("\033[1B");
      break;
    case ctrl('A'):
      if (col <= 1) put_char('\a');
      else put_string("\033[1D");
      break;
    case ctrl('D'):
      if (col >= ED_COLS) put_char('\a');
      else put_string("\033[1C");
      break;
    case ctrl('R'): page_up(); break;
    case ctrl('F'): page_down(); break;
    case ctrl('Q'): goto_xy(row, 1); break;
    case ctrl('E'): {
      // The cursor goes one past the text: after 10 characters to column 11. On a full row it
      // stays on the last column.
      std::size_t n = text_length(read_screen_line(row));
      goto_xy(row, static_cast<int>(std::min<std::size_t>(n + 1, ED_COLS)));
      break;
    }
    case ctrl('G'): delete_char(row, col); break;
    case ctrl('B'): insert_char(row, col); break;
    case ctrl('Y'): delete_line(row, col); break;
    case ctrl('V'): insert_line(row, col); break;
    case ctrl('K'): return save();
    case ctrl('L'): return abandon();
    case ctrl('T'): type_text(); break;
    case ctrl('X'): play(); break;
    case ctrl('O'): search(); break;
    case ctrl('U'): search_replace(); break;
    case ctrl('N'): go_to_line(); break;
    case ctrl('I'): {
      // The stops are columns 8, 16 and so on to 72: column 1 goes to 8, column 8 to 16, column 70
      // to 72. The cursor steps over the text and no blanks are inserted.
      if (col >= 72) break;
      int to = std::min((col / 8 + 1) * 8, 72);
      std::string moves;
      for (int i = col; i < to; ++i) moves += "\033[1C";
      put_string(moves);
      break;
    }
    case ctrl('H'):
    case DEL:
      if (col > 1) put_string("\b \b");
      break;
    case ctrl('M'): new_line(row); break;
    default: break;  // LF, Ctrl-C, Ctrl-P, Ctrl-S and the rest
  }
  return done::no;
}

void editor_run::type_char(std::uint8_t c, int row, int col) {
  // A blank in the last column starts a new line instead of being typed, so word_wrap finds the
  // row ending in a word.
  if (c == ' ' && col == ED_COLS) {
    new_line(row);
    return;
  }
  if (col > ED_COLS) return;
  put_char(static_cast<char>(c));
  cursor(row, col);
  if (col > ED_COLS) word_wrap();
}

// The cursor has passed the row's last column: the word being typed goes,
// whole, to the start of the next row.
void editor_run::word_wrap() {
  int row = 0, col = 0;
  cursor(row, col);
  // On the last row the window first moves on by up to 9 lines and the row being typed moves up
  // with it. If top goes from 0 to 9, typing continues 9 rows higher.
  if (row >= ED_LAST_ROW) {
    int old_top = top;
    store_window();
    top = editor_top_bounds(top + 9);
    if (top == old_top) {
      // The window cannot go further: the 150th line ends here.
      put_string("\b\a");
      return;
    }
    redraw_window();
    show_line_range();
    row = ED_LAST_ROW - (top - old_top);
    goto_xy(row, col);
  }
  std::string text;
  for (const platform::Cell& c : platform::vio_read_cell_str(row - 1, 0, ED_COLS))
    text.push_back(static_cast<char>(c.ch));
  // The erasing takes the word and the blank before it. With 73 columns and the blank at index 68,
  // the word has 4 characters, and five steps back lead from column 74 to 69. The row is stored
  // after that, or the word would stand in both lines.
  std::size_t blank = text.find_last_of(' ');
  if (blank == std::string::npos) {
    // No blank to break at: the row keeps its 73 characters and typing
    // goes on at the start of the next row.
    store_row(row);
    put_string("\r\n");
    return;
  }
  std::string word = text.substr(blank + 1);
  std::string erase;
  for (std::size_t i = blank; i < text.size(); ++i) erase += "\b \b";
  put_string(erase);
  store_row(row);
  put_string("\r\n");
  put_string(word);
}

void editor_run::new_line(int row) {
  store_row(row);
  if (row >= ED_LAST_ROW) {
    // The return to column 1 is for the case where page_down cannot move and leaves the cursor
    // alone.
    put_char('\r');
    page_down();
  } else {
    put_string("\r\n");
  }
}

void editor_run::page_down() {
  // Storing comes before page_down_top because it also brings lines() up to date. The bell rings
  // when top is at its limit; otherwise a page that cannot move is passed over silently.
  store_window();
  int to = page_down_top(top, lines());
  if (to == top) {
    if (top >= ED_TOP_MAX) put_char('\a');
    return;
  }
  top = to;
  redraw_window();
  show_line_range();
  goto_xy(13, 1);
}

void editor_run::page_up() {
  int row = 0, col = 0;
  cursor(row, col);
  // At the top nothing is redrawn, so nothing has to be stored.
  if (top == 0) return;
  store_window();
  top = page_up_top(top, lines());
  redraw_window();
  show_line_range();
  goto_xy(13, col);
}

void editor_run::go_to_line() {
  store_window();
  put_string("\033[s");
  status_prompt("Goto Which Line# ? => ");
  std::string answer = ask(4, true);
  put_string("\033[u");
  long n = std::strtol(answer.c_str(), nullptr, 10);
  if (n < 1 || n > lines()) {
    put_char('\a');
    n = 1;
  }
  top = editor_top_bounds(static_cast<int>(n - 1));
  redraw_window();
  show_line_range();
  goto_xy(ED_FIRST_ROW, 1);
}

void editor_run::search() {
  store_window();
  put_string("\033[s");
  status_prompt("Search for (* for next occurrence) => ");
  std::string what = ask(ED_SEARCH_MAX, false);
  put_string("\033[u");
  if (what.empty()) return;
  int from = 0;
  if (what == "*") {
    if (search_text.empty()) {
      status_message("No Previous String");
      top = 0;
      redraw_window();
      goto_xy(ED_FIRST_ROW, 1);
      return;
    }
    from = top + 1;
  } else {
    search_text = what;
  }
  for (int i = from; i < lines(); ++i) {
    std::size_t at = msg_line(static_cast<std::size_t>(i)).find(search_text);
    if (at == std::string::npos) continue;
    top = editor_top_bounds(i);
    redraw_window();
    show_line_range();
    goto_xy(ED_FIRST_ROW + i - top, static_cast<int>(std::min<std::size_t>(at + 1, ED_COLS)));
    return;
  }
  status_message("String not Found");
  goto_xy(ED_FIRST_ROW, 1);
}

void editor_run::search_replace() {
  store_window();
  put_string("\033[s");
  status_prompt("String to replace => ");
  std::string from = ask(ED_SEARCH_MAX, false);
  status_prompt("String to replace with => ");
  std::string to = ask(ED_SEARCH_MAX, false);
  put_string("\033[u");
  if (from.empty()) return;
  if (from == to) {
    status_message("\a Strings Identical!");
    return;
  }
  unsigned replaced = 0;
  for (std::uint16_t i = 0; i < lines(); ++i) {
    std::string line(msg_line(i));
    bool refused = false;
    // The replacing is done on a copy, which is written back when something changed. A refusal is
    // reported with the line's number, and the loop goes on with the next line.
    unsigned n = replace_in_line(line, from, to, refused);
    if (refused) status_message(str_printf("Text Replacement in Line %u exceeds 72 characters", unsigned(i + 1)));
    if (n == 0) continue;
    replaced += n;
    set_msg_line(i, line);
  }
  if (replaced == 0) {
    status_message("String not found");
  } else {
    redraw_window();
    status_message(str_printf("%u Matching String%sReplaced", replaced, replaced == 1 ? " " : "s "));
  }
  goto_xy(ED_FIRST_ROW, 1);
}

// An empty line at ROW's line, the lines after it moving down; false and
// nothing moved when the workspace holds its last line already.
bool editor_run::insert_empty_line(int row) {
  workspace_state& w = workspace();
  // The count is right only after store_window, so callers store first. The lines are then moved
  // from the end backwards; from the front, one line would be copied over all those after it.
  if (w.line_count >= MSG_MAX_LINES) return false;
  std::size_t at = static_cast<std::size_t>(top + row - ED_FIRST_ROW);
  for (std::size_t i = w.msg_lines.size() - 1; i > at; --i) set_msg_line(i, msg_line(i - 1));
  set_msg_line(at, "");
  ++w.line_count;
  return true;
}

void editor_run::insert_line(int row, int col) {
  // With quotes marked, the key brings them in instead of adding an empty line.
  if (quotes.any_marked()) {
    bring_in_marked(row);
    return;
  }
  store_window();
  if (!insert_empty_line(row)) {
    put_char('\a');
    return;
  }
  redraw_window();
  goto_xy(row, col);
}

void editor_run::bring_in_marked(int row) {
  goto_xy(row, 1);
  bool full = false;
  for (std::size_t i = 0; i < quotes.text.size(); ++i) {
    if (!quotes.marked[i]) continue;
    // The text is copied before its quote is cleared. Once the workspace is full, the remaining
    // marks are still taken off, but nothing more is written.
    std::string text = quotes.text[i];
    quotes.marked[i] = false;
    quotes.text[i].clear();
    if (full) continue;
    store_window();
    if (!insert_empty_line(row)) {
      // A full workspace keeps its 150 lines: nothing is written over.
      put_char('\a');
      full = true;
      continue;
    }
    redraw_window();
    goto_xy(row, 1);
    put_string(">" + text.substr(0, ED_QUOTE_MAX));
    store_row(row);
    if (row >= ED_LAST_ROW) {
      // page_down may put the cursor on another row, so the row for the next quote is read from
      // the console.
      page_down();
      int col = 0;
      cursor(row, col);
    } else {
      put_string("\r\n");
      ++row;
    }
  }
  quotes.clear();
}

void editor_run::delete_line(int row, int col) {
  store_window();
  workspace_state& w = workspace();
  std::size_t at = static_cast<std::size_t>(top + row - ED_FIRST_ROW);
  // The lines move up from the front, each taking the next one's text before that is replaced, and
  // the last becomes empty. The test for 0 keeps the unsigned count from wrapping.
  for (std::size_t i = at; i + 1 < w.msg_lines.size(); ++i) set_msg_line(i, msg_line(i + 1));
  set_msg_line(w.msg_lines.size() - 1, "");
  if (w.line_count > 0) --w.line_count;
  redraw_window();
  goto_xy(row, col);
}

void editor_run::delete_char(int row, int col) {
  std::string text = read_screen_line(row);
  text.resize(ED_COLS, ' ');
  if (static_cast<std::size_t>(col) > text_length(text)) {
    put_char('\a');
    return;
  }
  // Columns count from 1 and the string from 0, so substr(col) starts after the deleted character:
  // "ABCD" at column 2 becomes "ACD". The padded text and the extra blank reach exactly to the
  // last column and wipe the old end.
  put_string(text.substr(static_cast<std::size_t>(col)) + " ");
  goto_xy(row, col);
}

void editor_run::insert_char(int row, int col) {
  std::string text = read_screen_line(row);
  text.resize(ED_COLS, ' ');
  std::size_t n = text_length(text);
  // A full row is refused, as its last character would be pushed out. Otherwise the rest is
  // written one column on: "ABCD" at column 2 becomes "A BCD".
  if (n >= ED_COLS) {
    put_char('\a');
    return;
  }
  std::size_t from = static_cast<std::size_t>(col - 1);
  if (from < n) put_string(" " + text.substr(from, n - from));
  else put_char(' ');
  goto_xy(row, col);
}

void editor_run::type_text() {
  store_window();
  put_string("\033[2J\033[1;1H");
  int page = session().node_cfg->MORE_ADJUST + session().online_user->LINES_PAGE;
  // A page of 0 lines would make the remainder below a division by zero.
  if (page < 1) page = 1;
  for (std::uint16_t i = 0; i < lines(); ++i) {
    put_line(str_printf("%03d: ", i + 1) + std::string(msg_line(i)));
    if ((i + 1) % page != 0 || i + 1 == lines()) continue;
    put_string(" - - - More - - - (Y/N) => ");
    std::string a = ask_short(false);
    put_string("\r\n");
    if (!a.empty() && to_upper(a[0]) == 'N') break;
  }
  (void)press_enter();
  redraw_all();
  goto_xy(ED_FIRST_ROW, 1);
}

void editor_run::play() {
  store_window();
  put_string("\033[2J\033[1;1H");
  (void)preview_msg();
  session().unbuffered_output = true;
  redraw_all();
  goto_xy(ED_FIRST_ROW, 1);
}

editor_run::done editor_run::save() {
  store_window();
  put_string("\033[s");
  status_prompt("Save Message (Y/N) => ");
  std::uint8_t k = key();
  if (ended) return done::yes;
  // N alone goes back to the text; another key, Enter included, saves. The cursor is restored
  // before show_line_range, which saves its own position in the same place.
  if (to_upper(static_cast<char>(k)) == 'N') {
    put_string("\033[u");
    show_line_range();
    return done::no;
  }
  goto_xy(ED_LAST_ROW + 1, 1);
  workspace_state& w = workspace();
  // A note is not stored here: the editor ends with note_save still set, while abandon() clears
  // it.
  if (w.note_save) return done::yes;
  bool saved = store_msg() == 1;
  note_editor_saved(saved);
  // A refused message ends the editor as well, unless an explanation is required.
  if (saved || !w.forced_comment) return done::yes;
  // The refusal was printed below the window: the screen is drawn again
  // before anything is read back from it.
  session().unbuffered_output = true;
  redraw_all();
  goto_xy(ED_FIRST_ROW, 1);
  status_message("Sorry, Explanation is Required - Please Explain!");
  return done::no;
}

editor_run::done editor_run::abandon() {
  if (workspace().forced_comment) {
    set_colour(12, 0);
    status_message("\a You CANNOT abort a Security error message!");
    set_colour(15, 0);
    return done::no;
  }
  put_string("\033[s");
  status_prompt("Abort? Are you sure (Y/N) => ");
  std::uint8_t k = key();
  if (ended) return done::yes;
  // Unlike in save(), Y is needed here; another key goes back to the text.
  if (to_upper(static_cast<char>(k)) == 'Y') {
    goto_xy(ED_LAST_ROW + 1, 1);
    workspace().note_save = false;
    return done::yes;
  }
  put_string("\033[u");
  show_line_range();
  return done::no;
}

void ansi_editor() {
  // run() does not reset ended, so each visit gets a new editor_run; the text itself lives on in
  // the workspace.
  editor_run e;
  e.run();
}
