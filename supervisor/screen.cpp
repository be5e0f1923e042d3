/*
 * Draws the supervisor's text screen: the message line, the node panel and the clock line with the
 * list of nodes in a call. The drawing routines save the cursor, write at their own place and put
 * the cursor back, so they can run while something else is being typed. They share console_state,
 * which holds the colours, the panel's scroll position and the last minute drawn. Remote requests
 * and the work due each minute leave through screen_hooks, and a hook that is not set is passed
 * over.
 */
#include "supervisor/screen.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/conwin.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "supervisor/node_table.h"
#include "supervisor/screen_hooks.h"
#include "supervisor/session_control.h"

namespace {

// Indexed by the low three bits of a PC colour, where 1 is blue and 4 is red; ANSI numbers these
// two the other way round, hence 1 gives 34 and 4 gives 31.
constexpr int kAnsiFg[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int kAnsiBg[8] = {40, 44, 42, 46, 41, 45, 43, 47};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};


std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// tarn's own screen.  While a session has the terminal, the text goes
// into the screen's buffer alone (drawn whole when the terminal comes
// back), never across the session's screen.
void write_screen(std::string_view text, std::FILE* stream) {
  if (sessions_state().console_lent.load()) {
    platform::vio_wrt_tty(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  // Text without a newline could otherwise stay in the stream's buffer instead of showing at once.
  std::fflush(stream);
}

void write_out(std::string_view text) { write_screen(text, stdout); }

// Screen row of a panel row, or 0 when it lies outside the window.
int panel_screen_row(int row) {
  int t = console_state().top_node;
  // Each node takes four panel rows, three with text and one between, and top_node scrolls by
  // whole nodes. With top_node 1, row 7 gives r = 3 and lands on screen row 8; row 10 gives r = 6,
  // a row between, and so 0.
  int r = row - 4 * t;
  bool shown = (r >= 3 && r <= 5) || (r >= 7 && r <= 9) || (r >= 11 && r <= 13);
  return shown ? row + 4 - 4 * t : 0;
}

}  // namespace

console_state_t& console_state() {
  static console_state_t state;
  return state;
}

screen_hooks_t& screen_hooks() {
  static screen_hooks_t hooks;
  return hooks;
}

void reset_screen() {
  console_state() = console_state_t{};
  screen_hooks() = screen_hooks_t{};
  conwin::reset();
}

void set_color(int foreground, int background) {
  // Foregrounds run from 0 to 31: 16 adds blinking, 8 adds brightness. The reset clears both
  // attributes, so it is sent when either is off and has to come before the codes that turn one
  // on. Colour 12 on 1 sends the reset, then bold, then 31;44.
  bool blinking = foreground >= 16;
  bool bright = (foreground % 16) >= 8;
  std::string s;
  if (!blinking) s += "\x1b[0m";
  if (!bright) s += "\x1b[0m";
  if (blinking) s += "\x1b[5m";
  if (bright) s += "\x1b[1m";
  s += "\x1b[" + std::to_string(kAnsiFg[foreground & 7]) + ";" +
       std::to_string(kAnsiBg[background & 7]) + "m";
  platform::vio_wrt_tty(s);
}

void console_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = str_vprintf(format, ap);
  va_end(ap);
  write_out(text);
}

void show_message(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = str_vprintf(format, ap);
  va_end(ap);
  set_color(console_state().message_colour);
  int row, col;
  conwin::get_cursor(row, col);
  (void)conwin::set_cursor(MESSAGE_ROW, 1);
  // Messages often carry their line end, as the pipe creation error does; the cut keeps it from
  // moving the cursor off the message line. The padding below then wipes what a longer message
  // left behind.
  if (auto cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
  if (text.size() > MESSAGE_WIDTH) text.resize(MESSAGE_WIDTH);
  text = padded(text, MESSAGE_WIDTH);
  write_screen(text, stderr);
  (void)conwin::set_cursor(row, col);
  set_color(console_state().update_colour);
}

void panel_write(int row, char (&text)[STATUS_LINE_SIZE]) {
  // Requests come only in a node's third status line (the session's
  // request routine writes there); elsewhere the text is not drawn.
  if (static_cast<unsigned char>(text[0]) == 0xFF && text[1] == '#' && row >= 7 && (row - 7) % 4 == 2) {
    // Node i has panel rows 4i + 7 to 4i + 9, so row 9 is a request of node index 0 and row 13 one
    // of index 1.
    if (screen_hooks().remote_request) screen_hooks().remote_request((row - 7) / 4, text);
    // Emptying the caller's buffer marks the request as taken, so the next pass over the same line
    // does not run it again.
    text[0] = 0;
    return;
  }
  panel_write(row, config_text(text));
}

void panel_write(int row, std::string_view text) {
  if (text.empty()) return;
  if (static_cast<unsigned char>(text[0]) == 0xFF && text.size() > 1 && text[1] == '#') return;
  int screen_row = panel_screen_row(row);
  if (screen_row == 0) return;
  std::string_view head = text.substr(0, PANEL_WIDTH);
  // Compared with what the screen holds, so a panel that is redrawn often costs no cursor moves or
  // output while its text stands there already.
  bool same = true;
  for (std::size_t k = 0; k < head.size() && same; ++k)
    same = conwin::read_cell_char(screen_row, 2 + static_cast<int>(k)) ==
           static_cast<unsigned char>(head[k]);
  if (same) return;
  int cur_row, cur_col;
  conwin::get_cursor(cur_row, cur_col);
  std::string line(head);
  cut_eol(line);
  (void)conwin::set_cursor(screen_row, 2);
  write_out(padded(line, PANEL_WIDTH));
  (void)conwin::set_cursor(cur_row, cur_col);
}

// A terminal smaller than the screen shows only its top left part: said
// on the message line whenever its size changes, and when it fits again.
void check_screen_size() {
  console_state_t& cs = console_state();
  int rows = 0, cols = 0;
  if (!platform::console_terminal_size(rows, cols)) return;
  if (rows == cs.term_rows && cols == cs.term_cols) return;
  // Worked out before the new size is stored. The test for rows above 0 keeps the first
  // measurement of a large enough terminal silent.
  bool was_small = cs.term_rows > 0 && (cs.term_rows < SCREEN_ROWS || cs.term_cols < SCREEN_COLS);
  cs.term_rows = rows;
  cs.term_cols = cols;
  if (rows < SCREEN_ROWS || cols < SCREEN_COLS)
    show_message("The screen needs %dx%d: this terminal has %dx%d", SCREEN_COLS, SCREEN_ROWS, cols, rows);
  else if (was_small)
    show_message("The screen fits this terminal (%dx%d)", cols, rows);
}

void update_clock(bool force) {
  console_state_t& cs = console_state();
  // Once the node loop runs, so the start-up's messages do not hide it.
  if (tarn_globals().running) check_screen_size();
  platform::DateTime now = platform::now_local();
  bool same_minute = now.hour == cs.last_hour && now.minute == cs.last_minute;
  if (!force && !cs.redraw_clock && same_minute) return;
  cs.redraw_clock = false;
  int cur_row, cur_col;
  conwin::get_cursor(cur_row, cur_col);
  char date[96];
  // Months count from 1: January gives (1 + 11) % 12 = 0 and December 11.
  std::snprintf(date, sizeof date, "%s, %02d %s %04d - %02d:%02d", kWeekdays[now.weekday % 7],
                now.day, kMonths[(now.month + 11) % 12], now.year, now.hour, now.minute);
  (void)conwin::set_cursor(CLOCK_ROW, 1);
  // The padding also wipes the old list of calls, which is then written anew over the right end of
  // this line.
  write_out(padded(date, 79));
  std::string calls;
  for (int i = 0; i < NODE_COUNT; ++i)
    if (node(i).in_call) calls += std::to_string(i + 1) + ",";
  if (!calls.empty()) {
    calls.pop_back();
    if (node(CONSOLE_INDEX).in_call)
      calls.append("(").append(std::to_string(tarn_globals().local_config_node)).append(")");
    (void)conwin::set_cursor(CLOCK_ROW, 80 - static_cast<int>(calls.size()));
    // Right-aligned to end in column 79: "1,3" is three long and starts in column 77.
    write_out(calls);
  }
  (void)conwin::set_cursor(cur_row, cur_col);
  if (same_minute) return;
  // Stored before the hook runs, so a clock update from inside the hook finds the same minute and
  // does not start it again. A forced redraw within the minute has returned above.
  cs.last_hour = now.hour;
  cs.last_minute = now.minute;
  if (screen_hooks().run_due_ace) screen_hooks().run_due_ace();
}

void save_screen() {
  auto& saved = console_state().saved_screen;
  std::vector<platform::Cell> cells = platform::vio_read_cell_str(0, 0, 25 * 80);
  // Bounded by both sizes, as the read may give fewer cells than asked for.
  for (std::size_t k = 0; k < cells.size() && k < saved.size(); ++k) saved[k] = cells[k];
}

void restore_screen() {
  const auto& saved = console_state().saved_screen;
  // Written cell by cell, since each may have its own character and colour; k = 81 is row 1,
  // column 1, both counted from 0.
  for (int k = 0; k < 25 * 80; ++k)
    platform::vio_wrt_n_cell(saved[static_cast<std::size_t>(k)], 1, k / 80, k % 80);
}
