/*
 * Runs a full-screen message editor in which the screen itself holds the newest text of the
 * visible rows. Keys become control codes in key_code, and run dispatches them until the text is
 * saved or abandoned. Typing writes to the screen only; sync copies the window back into lines_,
 * so it has to run before a command reads or changes lines_ or moves top_. After such a change the
 * window has to be drawn again, or the next sync would put the old rows back. row_ and col_ count
 * from 1, while top_ and the vio calls count from 0.
 */
#include "offline/editor.h"

#include <algorithm>
#include <cstdlib>

#include "common/offline_text.h"
#include "common/text.h"
#include "offline/message_view.h"
#include "offline/packet.h"

namespace offline {

namespace {

// Lies above every byte value, so the range test for typed characters in run cannot take it.
constexpr int OPTIONS = 256;  // ESC ESC
constexpr int IGNORED = -1;

constexpr int ctrl(char c) { return c - '@'; }

// Cursor and editing keys turn into the control codes of the same commands, so run needs one case
// for both.
int code_of_extended(std::uint8_t scan) {
  switch (scan) {
    case platform::SCAN_HOME: case 115: return ctrl('Q');  // Ctrl-Left too
    case platform::SCAN_END: case 116: return ctrl('E');   // Ctrl-Right too
    case platform::SCAN_UP: return ctrl('W');
    case platform::SCAN_DOWN: return ctrl('Z');
    case platform::SCAN_LEFT: return ctrl('A');
    case platform::SCAN_RIGHT: return ctrl('D');
    case platform::SCAN_PGUP: return ctrl('R');
    case platform::SCAN_PGDN: return ctrl('F');
    case platform::SCAN_INS: return ctrl('B');
    case platform::SCAN_DEL: return ctrl('G');
    default: return IGNORED;
  }
}

bool is_extended(const platform::KeyInfo& k) { return k.ch == 0 || k.ch == 0xE0; }

const char* const HELP_ROWS[] = {
    "          ^W           ^R=PgUp     K=End (save)   T=Type Msg     Y=Delete Line",
    "    ^A <-    -> ^D     ^F=PgDn     X=Not Used     G=Delete Char  B=Insert Char",
    "          ^Z                       L=Abort Msg    O=Search       V=Insert Line",
    " ^Q=Line Start  ^E=Line End        U=Search/Replace  I=TAB       N=Goto Line#",
};

// Fills a short text up and cuts a long one, so that writing it over a screen row leaves nothing
// of the old row.
std::string padded(std::string text, std::size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

// With fewer lines than the window has rows, the upper limit in set_top would be negative, which
// std::clamp does not allow.
Editor::Editor(EditorSetup setup, const Screen& screen) : e_(setup), s_(screen) {
  if (e_.max_lines < WINDOW_ROWS) e_.max_lines = WINDOW_ROWS;
}

// After an ESC this waits for the next key: ESC ESC is OPTIONS, ESC [ A to D are the arrows of an
// ANSI terminal, and ESC before another key gives just that key.
int Editor::key_code() {
  platform::KeyInfo k = s_.key();
  if (is_extended(k)) return code_of_extended(k.scan);
  if (k.ch != 27) return k.ch;
  platform::KeyInfo n = s_.key();
  if (n.ch == 27) return OPTIONS;
  if (n.ch != '[') return is_extended(n) ? code_of_extended(n.scan) : n.ch;
  switch (s_.key().ch) {
    case 'A': return ctrl('W');
    case 'B': return ctrl('Z');
    case 'C': return ctrl('D');
    case 'D': return ctrl('A');
    default: return IGNORED;
  }
}

void Editor::place() const { s_.move(row_, col_); }

// Trailing blanks cannot be told from unused cells on the screen, so they are dropped; a blank row
// gives an empty string.
std::string Editor::row_text(int row) const {
  std::string t;
  for (const platform::Cell& c : platform::vio_read_cell_str(row - 1, 0, 80)) t += static_cast<char>(c.ch);
  t.resize(END_COL);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void Editor::sync() {
  for (int i = 0; i < WINDOW_ROWS; ++i)
    if (top_ + i < e_.max_lines) lines_[static_cast<std::size_t>(top_ + i)] = row_text(TOP_ROW + i);
}

// Counts up to the last line that is not blank: blank lines between text count, those after it do
// not.
int Editor::line_count() const {
  for (int i = e_.max_lines; i > 0; --i)
    if (!is_blank(lines_[static_cast<std::size_t>(i - 1)])) return i;
  return 0;
}

void Editor::set_top(int top) { top_ = std::clamp(top, 0, e_.max_lines - WINDOW_ROWS); }

void Editor::draw_row(int row) {
  int i = top_ + row - TOP_ROW;
  std::string text = i < e_.max_lines ? lines_[static_cast<std::size_t>(i)] : std::string();
  platform::vio_wrt_char_str_att(padded(text), row - 1, 0, 15);
}

void Editor::draw_window() {
  for (int r = TOP_ROW; r <= BOTTOM_ROW; ++r) draw_row(r);
}

void Editor::status(std::string_view text) { platform::vio_wrt_char_str_att(padded(std::string(text)), 7, 0, 14); }

void Editor::status_range() { status(str_printf("Lines %u - %u", unsigned(top_ + 1), unsigned(top_ + WINDOW_ROWS))); }

void Editor::draw_all() {
  s_.color(7);
  s_.clear();
  platform::vio_wrt_char_str_att(padded("<Ctrl-Keys>,Arrow,Ins,Del,End,Home,PgUp,PgDn   Ctrl-Key Commands:"), 0, 0, 12);
  for (int i = 0; i < 4; ++i) platform::vio_wrt_char_str_att(padded(HELP_ROWS[i]), i + 1, 0, 14);
  platform::vio_wrt_char_str_att(padded(str_printf("%35sMax %03d lines", "", e_.max_lines)), 5, 0, 14);
  platform::vio_wrt_char_str_att(padded("Hit <ESC><ESC> for options.   "), 6, 0, 12);
  std::string ruler = padded(std::string(EDITOR_LINE_WIDTH, '-'));
  platform::vio_wrt_char_str_att(ruler, 8, 0, 14);
  platform::vio_wrt_char_str_att(ruler, 22, 0, 14);
  draw_window();
  status_range();
  s_.color(15);
}

// Row 8 of move is row 7 of the vio calls, the status row, and the answer starts right behind the
// question. The line range and the text cursor are put back before returning.
std::string Editor::prompt(std::string_view question, std::size_t n) {
  status(question);
  s_.move(8, static_cast<int>(question.size()) + 1);
  s_.color(15);
  std::string answer = s_.input_line(n);
  status_range();
  place();
  return answer;
}

bool Editor::confirm(std::string_view question) {
  status(question);
  s_.move(8, static_cast<int>(question.size()) + 1);
  s_.color(15);
  bool yes = s_.yes_no() == 'Y';
  status_range();
  place();
  return yes;
}

// Goes to the start of the next row and leaves the current text whole; the line is not split at
// the cursor.
void Editor::enter() {
  if (row_ < BOTTOM_ROW) {
    ++row_;
  } else if (top_ + WINDOW_ROWS < e_.max_lines) {
    sync();
    ++top_;
    draw_window();
    status_range();
  } else {
    s_.bell();
  }
  col_ = 1;
  place();
}

// Moves the word being typed to the next row together with C. With abc as the last word and d
// typed, the row is blanked behind its last blank, abcd is written at column 1 below and col_
// becomes 3 + 2 = 5. Without a blank in the row no word moves, and C alone goes down.
void Editor::wrap_word(char c) {
  std::string text = row_text(row_).substr(0, std::min<std::size_t>(EDITOR_LINE_WIDTH, row_text(row_).size()));
  std::string word;
  if (auto blank = text.rfind(' '); blank != std::string::npos) {
    word = text.substr(blank + 1);
    platform::vio_wrt_char_str_att(std::string(EDITOR_LINE_WIDTH - blank - 1, ' '), row_ - 1,
                                   static_cast<int>(blank) + 1, 15);
  }
  enter();
  s_.color(15);
  s_.out(word + c);
  col_ = static_cast<int>(word.size()) + 2;
}

// Overwrites the cell at the cursor; nothing shifts right. At END_COL a blank only starts a new
// row, and any other character wraps.
void Editor::type_char(char c) {
  if (col_ >= END_COL) {
    if (c == ' ') enter();
    else wrap_word(c);
    return;
  }
  place();
  s_.color(15);
  s_.out(std::string_view(&c, 1));
  ++col_;
}

void Editor::up() {
  if (row_ > TOP_ROW) {
    --row_;
  } else if (top_ > 0) {
    sync();
    --top_;
    draw_window();
    status_range();
  }
  place();
}

void Editor::down() {
  if (row_ < BOTTOM_ROW) {
    ++row_;
  } else if (top_ + WINDOW_ROWS < e_.max_lines) {
    sync();
    ++top_;
    draw_window();
    status_range();
  }
  place();
}

// Brings in the marked quotes, each behind a >, or one blank line when none is marked. The marks
// are cleared, so a second call inserts a blank line.
void Editor::insert_lines() {
  sync();
  auto at = lines_.begin() + index();
  std::vector<std::string> in;
  for (Quote& q : quotes_)
    if (q.marked) {
      in.push_back(">" + q.text);
      q.marked = false;
    }
  if (in.empty()) in.emplace_back();
  lines_.insert(at, in.begin(), in.end());
  // lines_ has to keep exactly max_lines entries, which sync and line_count index into; lines
  // pushed past the end are lost.
  lines_.resize(static_cast<std::size_t>(e_.max_lines));
  draw_window();
  place();
}

void Editor::delete_line() {
  sync();
  lines_.erase(lines_.begin() + index());
  lines_.emplace_back();
  draw_window();
  place();
}

void Editor::goto_line() {
  sync();
  std::string answer = prompt("Goto Which Line# ? => ", 4);
  // An empty answer or one with a non-digit becomes 0, which the range test below refuses.
  int n = answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos ? 0 : std::atoi(answer.c_str());
  if (n < 1 || n > line_count()) {
    s_.bell();
    return;
  }
  set_top(n - 1);
  draw_window();
  status_range();
  place();
}

void Editor::search() {
  sync();
  std::string q = prompt("Search for (* for next occurrence) => ", 30);
  if (q.empty()) return;
  int from = 0;
  if (q == "*") {
    if (last_search_.empty()) {
      status("No Previous String");
      place();
      return;
    }
    // The repeat starts on the line after the last hit, so a line with two matches is shown once.
    from = last_found_ + 1;
  } else {
    last_search_ = q;
  }
  for (int i = from; i < line_count(); ++i) {
    if (lines_[static_cast<std::size_t>(i)].find(last_search_) == std::string::npos) continue;
    last_found_ = i;
    set_top(i);
    draw_window();
    status_range();
    place();
    return;
  }
  status("String not Found");
  place();
}

void Editor::replace() {
  sync();
  std::string from = prompt("String to replace => ", 30);
  if (from.empty()) return;
  std::string to = prompt("String to replace with => ", 30);
  if (from == to) {
    s_.bell();
    status(" Strings Identical!");
    place();
    return;
  }
  unsigned count = 0;
  int lines = line_count();
  for (int i = 0; i < lines; ++i) {
    std::string& line = lines_[static_cast<std::size_t>(i)];
    for (std::size_t p = line.find(from); p != std::string::npos; p = line.find(from, p)) {
      // Tested before the change, so a replacement never makes a line grow past the limit; matches
      // replaced earlier in it stay.
      if (line.size() - from.size() + to.size() > static_cast<std::size_t>(EDITOR_LINE_WIDTH)) {
        status(str_printf("Text Replacement in Line %u exceeds 72 characters", unsigned(i + 1)));
        break;
      }
      line.replace(p, from.size(), to);
      // Steps over the inserted text. Replacing a with aa would otherwise find its own result
      // again and again.
      p += to.size();
      ++count;
    }
  }
  draw_window();
  if (count == 0) status("String not found");
  else status(str_printf("%u Matching String%sReplaced", count, count == 1 ? " " : "s "));
  place();
}

// Uses the whole screen, hence the sync before the clear and draw_all at the end.
void Editor::list_text() {
  sync();
  s_.color(15);
  s_.clear();
  int on_page = 0;
  for (int i = 0; i < line_count(); ++i) {
    s_.outf("%03d: ", i + 1);
    s_.out(lines_[static_cast<std::size_t>(i)]);
    s_.out("\r\n");
    if (++on_page < e_.lines_per_page) continue;
    on_page = 0;
    s_.out(" - - - More - - - (Y/N) => ");
    bool more = s_.yes_no() == 'Y';
    s_.out("\r\n");
    if (!more) break;
  }
  s_.wait_key();
  draw_all();
  place();
}

void Editor::mark_lines(int shown) {
  for (;;) {
    s_.out("\r\nEnter Lines to Mark as XXX,YYY => ");
    std::string answer = s_.input_line(8);
    remove_spaces(answer);
    if (answer.empty()) return;
    auto comma = answer.find(',');
    int a = std::atoi(answer.c_str());
    int b = comma == std::string::npos ? 0 : std::atoi(answer.c_str() + comma + 1);
    // Takes 9,3 as 3,9. Without a comma b is 0, and the answer is refused whatever a is.
    if (b < a) std::swap(a, b);
    if (comma == std::string::npos || a < 1 || b > shown) {
      s_.outf("\a Range is 1 to %u", unsigned(shown));
      continue;
    }
    for (int i = a; i <= b; ++i) quotes_[static_cast<std::size_t>(i - 1)].marked = true;
    s_.out("\r\n");
    s_.color(14);
    s_.out("Use");
    s_.color(12);
    s_.out(" <Ctrl-V> ");
    s_.color(14);
    s_.out("to bring in Marked Lines");
    s_.color(11);
    s_.out("\r\n--- Press Any Key ---");
    s_.wait_key();
    return;
  }
}

// Shows the original page by page and fills quotes_ by line number. An entry that exists keeps its
// marked flag and only gets its text again, so marks survive a second reading within one visit to
// options.
void Editor::reread_original() {
  s_.clear();
  MessageHead m = show_message_header(s_, e_.packet, e_.original);
  std::size_t pos = m.text_pos;
  std::string line;
  // counter starts at 6, so the first page stops six lines earlier than the later ones.
  int shown = 0, counter = 6;
  while (take_packet_line(e_.packet, pos, line, PACKET_LINE_MAX) && !is_message_end(line)) {
    if (shown >= EDITOR_MAX_LINES) break;
    std::string quoted = line.substr(0, std::min<std::size_t>(74, line.size()));
    if (static_cast<int>(quotes_.size()) <= shown) quotes_.push_back({quoted, false});
    else quotes_[static_cast<std::size_t>(shown)].text = quoted;
    ++shown;
    s_.outf("%03d: ", shown);
    s_.out(shown_text_line(line));
    if (++counter < e_.lines_per_page) continue;
    s_.color(12);
    s_.out(" - - - MORE - - - press any key");
    s_.wait_key();
    s_.out("\r\x1b[K");
    s_.color(11);
    counter = 0;
  }
  s_.out("End of Message. Press M to MARK lines, any other key to continue...");
  if (to_upper(s_.char_key()) == 'M') mark_lines(shown);
}

// Old quotes are dropped on entry, marks included; the ones marked now wait in quotes_ until
// insert_lines takes them.
void Editor::options() {
  if (!e_.has_original) {
    platform::dos_beep(75, 333);
    platform::dos_beep(75, 333);
    return;
  }
  sync();
  quotes_.clear();
  for (;;) {
    for (int r = 0; r < 8; ++r) platform::vio_wrt_char_str_att(padded(""), r, 0, 11);
    platform::vio_wrt_char_str_att("1) Re-Read Original Message", 1, 4, 11);
    platform::vio_wrt_char_str_att("Q) Quit - return to message entry", 2, 4, 11);
    s_.move(5, 5);
    s_.color(11);
    s_.out("Choice =>    \x1b[3D");
    char c = to_upper(s_.char_key());
    if (c == '1') {
      reread_original();
      draw_all();
    } else if (c == 'Q') {
      draw_all();
      place();
      return;
    } else {
      s_.bell();
    }
  }
}

// LINES is output only: editing starts from blank lines, and LINES is replaced on a confirmed save
// and left alone on an abort.
bool Editor::run(std::vector<std::string>& lines) {
  lines_.assign(static_cast<std::size_t>(e_.max_lines), std::string());
  top_ = 0;
  row_ = TOP_ROW;
  col_ = 1;
  draw_all();
  place();
  for (;;) {
    int k = key_code();
    if (k == OPTIONS) {
      options();
    } else if (k >= 32 && k != 127 && k <= 255) {
      type_char(static_cast<char>(k));
    } else {
      switch (k) {
        case '\r': enter(); break;
        case '\b':
          if (col_ > 1) {
            place();
            s_.out("\b \b");
            --col_;
          }
          break;
        case '\t':
          // Only the cursor moves: column 1 goes to 8, column 8 to 16.
          if (col_ < EDITOR_LINE_WIDTH) col_ = (col_ / 8 + 1) * 8;
          place();
          break;
        case ctrl('A'):
          if (col_ > 1) --col_;
          else s_.bell();
          place();
          break;
        case ctrl('D'):
          if (col_ < END_COL) ++col_;
          else s_.bell();
          place();
          break;
        case ctrl('Q'): col_ = 1; place(); break;
        case ctrl('E'):
          col_ = std::min(END_COL, static_cast<int>(row_text(row_).size()) + 1);
          place();
          break;
        case ctrl('W'): up(); break;
        case ctrl('Z'): down(); break;
        case ctrl('R'):
        case ctrl('F'):
          sync();
          set_top(top_ + (k == ctrl('R') ? -10 : 10));
          draw_window();
          status_range();
          place();
          break;
        case ctrl('B'): {
          std::string t = row_text(row_);
          if (t.size() >= static_cast<std::size_t>(END_COL)) {
            s_.bell();
            break;
          }
          // Beyond the end of the text there is nothing to shift, and the row stays as it is.
          if (static_cast<std::size_t>(col_ - 1) <= t.size()) t.insert(static_cast<std::size_t>(col_ - 1), 1, ' ');
          platform::vio_wrt_char_str_att(padded(t), row_ - 1, 0, 15);
          place();
          break;
        }
        case ctrl('G'): {
          std::string t = row_text(row_);
          if (static_cast<std::size_t>(col_ - 1) < t.size()) t.erase(static_cast<std::size_t>(col_ - 1), 1);
          platform::vio_wrt_char_str_att(padded(t), row_ - 1, 0, 15);
          place();
          break;
        }
        case ctrl('V'): insert_lines(); break;
        case ctrl('Y'): delete_line(); break;
        case ctrl('N'): goto_line(); break;
        case ctrl('O'): search(); break;
        case ctrl('U'): replace(); break;
        case ctrl('T'): list_text(); break;
        case ctrl('K'):
          if (confirm("Save Message (Y/N) => ")) {
            sync();
            s_.move(23, 1);
            s_.out("\r\n");
            lines.assign(lines_.begin(), lines_.begin() + line_count());
            return true;
          }
          break;
        case ctrl('L'):
          if (confirm("Abort? Are you sure (Y/N) => ")) {
            s_.move(23, 1);
            s_.out("\r\n");
            return false;
          }
          break;
        default: break;
      }
    }
  }
}

}  // namespace offline
