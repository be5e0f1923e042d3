/*
 * Turns bytes from the keyboard, the line or a playback file into edited lines and single keys,
 * and builds the small prompts on top of them. get_line sets the output modes and calls read_line,
 * which takes a waiting chain command first and otherwise loops: next_char picks the source,
 * record saves the byte, and take_char edits and echoes it. The modes need_text, no_newline and
 * echo_dots are session-wide flags, so code that changes them for one prompt puts them back
 * afterwards. An ending session or a chat request cuts a wait short and yields an empty line, or
 * -1 from read_key.
 */
#include "session/line/input.h"

#include <atomic>
#include <cstring>
#include <string>

#include "common/text.h"
#include "session/line/activity.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/core/session_end.h"
#include "session/line/snoop.h"

namespace {

constexpr std::uint8_t CTRL_O = 15;
constexpr std::uint8_t CTRL_X = 24;
constexpr std::uint8_t BS = 8;
constexpr std::uint8_t DEL = 127;
// Scan codes matter just for extended keys, whose character is 0 or 0xE0.
constexpr std::uint8_t SCAN_F7 = 0x41;
constexpr std::uint8_t SCAN_UP = 0x48;
constexpr std::uint8_t SCAN_DOWN = 0x50;
constexpr std::uint8_t SCAN_PGUP = 0x49;
constexpr std::uint8_t SCAN_PGDN = 0x51;
// A keyboard or line wait gives up after this many milliseconds, so the reading loops get back to
// their checks for session end and chat.
constexpr int KEY_WAIT_MS = 100;

// Line entry's own state.
struct input_state {
  // A closed or failing pipe is reported once, whichever thread finds it.
  std::atomic<bool> line_gone_reported{false};
  // Main thread (and the chat thread's prompts).
  bool chain_prompt_open = false;
  // Makes the first get_line of a session drop a chain left in the buffer.
  bool first_get_line = true;
};

input_state& input() {
  static input_state state;
  return state;
}

// The atomic exchange lets one caller through to the report; a later one goes straight to
// end_session. The flag is set before logging, so a further failure on the way isn't reported
// again.
[[noreturn]] void pipe_gone(const std::string& text) {
  if (!input().line_gone_reported.exchange(true)) {
    local_printf("%s", text.c_str());
    log_activity(text);
  }
  end_session();
}

// Looks at the pipe without taking the byte, so the next read still gets it. An error or a closing
// pipe doesn't return from here.
int check_pipe() {
  pipe_look p = pipe_peek();
  if (p.rc != platform::NO_ERROR) {
    char text[64];
    std::snprintf(text, sizeof text, "\r\n<< Error %u accessing named pipe >>\r\n", p.rc);
    pipe_gone(text);
  }
  if (p.closing) pipe_gone("\r\n<< Pipe closed/disconnected >>\r\n");
  if (!p.has_byte && p.waiting == 0) return 0;
  session().peeked_char = p.byte;
  return 1;
}

// Peeks as well, so the stop key stays in the queue. Keys other than Ctrl-X and blank count as no
// input and leave peeked_char at 0.
int check_console() {
  if (!session().stop_checking.load()) return 0;
  local_key k;
  if (!kbd_peek(k)) return 0;
  if (k.ch == CTRL_X) session().ctrl_x_seen = true;
  else if (k.ch == ' ') session().space_seen = true;
  else return 0;
  session().peeked_char = k.ch;
  return 1;
}

bool extended(const local_key& k) { return k.ch == 0 || k.ch == 0xE0; }

// The cursor keys at the local console move the session's priority.
void priority_key(std::uint8_t scan) {
  // Level runs from 0 to 31 and steps over into the neighbouring class. Up from 2/31 gives 3/0,
  // but 3/31 goes back to 3/0 because the class is raised just up to 3. Down from 1/0 gives 0/0,
  // and 0/0 becomes 0/31.
  int klass = 0, level = 0;
  if (get_priority(klass, level) != platform::NO_ERROR) return;
  int k = klass, l = level;
  switch (scan) {
    case SCAN_UP:
      if (++l > 31) {
        l = 0;
        if (k <= 2) ++k;
      }
      break;
    case SCAN_DOWN:
      if (--l < 0) {
        l = 31;
        if (k >= 1 && k <= 3) { --k; l = 0; }
      }
      break;
    case SCAN_PGUP:
      if (k <= 2) { ++k; l = 0; }
      break;
    case SCAN_PGDN:
      if (k >= 1 && k <= 3) { --k; l = 0; }
      break;
    default:
      return;
  }
  // A refused change rings the bell. The priority is then read back, so the line shown is what is
  // in force and not what was asked for.
  if (set_priority(k, l) != platform::NO_ERROR) put_char('\a');
  if (get_priority(klass, level) != platform::NO_ERROR) return;
  local_printf("\r\n Priority: Class=%u, Level=%u", static_cast<unsigned>(klass),
               static_cast<unsigned>(level));
}

// none means try again, ch that a byte was delivered, end that the wait is over and the line is
// given up.
enum class got { none, ch, end };

// Lives for one line or one key. A placeholder therefore switches to live input for that line, and
// the next line reads from the playback file again.
struct reader {
  bool live = false;            // playback handed this line to the caller
  bool placeholder_done = false;
};

// Playback: the next byte of the file; its end switches playback off.
got from_playback(reader& r, std::uint8_t& c) {
  int h = session().play_record_handle.load();
  std::size_t n = 0;
  // A read error is treated like the end of the file. The handle is closed and cleared here, and
  // the caller's loop goes on with live input.
  if (handle_read(h, &c, 1, n) != platform::NO_ERROR || n != 1) {
    session().playback_on = false;
    handle_close(h);
    session().play_record_handle = platform::NO_HANDLE;
    return got::none;
  }
  if (c == RECORD_PLACEHOLDER) {
    r.live = true;
    return got::none;
  }
  return got::ch;
}

got from_console(std::uint8_t& c) {
  local_key k;
  if (!kbd_read(k, KEY_WAIT_MS)) return got::none;
  if (extended(k)) {
    // The key is used up here and yields no character, so it can't end up in the line or in a
    // recording.
    priority_key(k.scan);
    return got::none;
  }
  c = k.ch;
  return got::ch;
}

got from_line(std::uint8_t& c) {
  local_key k;
  // The local keyboard is asked first and without waiting, so the operator can type into a remote
  // caller's line.
  if (kbd_peek(k) && kbd_read(k, 0)) {
    if (!extended(k)) {
      c = k.ch;
      return got::ch;
    }
    // The screen is saved before the chat hook and redrawn after it, so the caller returns to the
    // half-typed line.
    if (k.scan == SCAN_F7 && session_hooks().sysop_chat_hook) {
      snoop_copy();
      session_hooks().sysop_chat_hook();
      redraw_screen();
    }
    return got::none;
  }
  if (!line_needs_asking() && !line_wait_input(KEY_WAIT_MS)) return got::none;
  std::size_t n = 0;
  (void)line_read(&c, 1, n);
  return n == 1 ? got::ch : got::none;
}

got next_char(reader& r, std::uint8_t& c) {
  got g;
  if (session().playback_on.load() && !r.live) g = from_playback(r, c);
  else if (session().line_type.load() == LINE_CONSOLE) g = from_console(c);
  else g = from_line(c);
  // Checked after the read, because the hook run from from_line may itself have asked for a chat.
  // A byte read in the same pass is dropped.
  if (session().session_ending.load() || session().chat_request.load()) return got::end;
  return g;
}

// Stores the raw byte before editing, so backspaces and CR are played back too. With dots on,
// "Secret" and its CR become one placeholder byte, because placeholder_done lasts as long as the
// line's reader.
void record(reader& r, std::uint8_t c) {
  if (!session().recording_on.load()) return;
  int h = session().play_record_handle.load();
  std::size_t n = 0;
  if (!session().echo_dots.load()) {
    (void)handle_write(h, &c, 1, n);
  } else if (!r.placeholder_done) {
    // What is typed behind dots never goes into the recording.
    const char p = RECORD_PLACEHOLDER;
    (void)handle_write(h, &p, 1, n);
    r.placeholder_done = true;
  }
}

void note_active() {
  session().last_activity.store(platform::monotonic_ms());
  session().idle_warned.store(false);
}

void echo_text(std::string_view s) {
  if (session().echo_dots.load()) put_string(std::string(s.size(), '.'));
  else put_string(s);
}

// Splits a chain "a;b;c;" into its first command (cut to max) and the
// rest, which keeps its leading ";" (a lone ";" leaves nothing).
std::string split_chain(std::string_view chain, std::size_t max) {
  // For "a;b;c;" this returns "a" and stores ";b;c;"; the next call gets "b;c;" and stores ";c;",
  // and the last one leaves the buffer empty. Without a ";" the whole text is the command.
  std::size_t semi = chain.find(';');
  std::string first(chain.substr(0, semi));
  if (first.size() > max) first.resize(max);
  std::string rest = semi == chain.npos ? std::string() : std::string(chain.substr(semi));
  if (rest == ";") rest.clear();
  std::snprintf(session().chain_buffer, sizeof session().chain_buffer, "%s", rest.c_str());
  return first;
}

// The chain prompt, opened by ";" as a line's first character.  True and
// the first command in line when a chain was entered.
bool chain_prompt(std::string& line, std::uint16_t max) {
  // The prompt reads its answer through get_line, which comes back to this code. The flag stops a
  // ";" typed in the answer from opening a second prompt.
  if (input().chain_prompt_open) return false;
  put_string("\r\n Chain => ");
  char typed[CHAIN_MAX + 2];
  bool saved_need = session().need_text.exchange(false);
  // The old chain must go before the nested get_line, which would otherwise take its answer from
  // it.
  session().chain_buffer[0] = 0;
  input().chain_prompt_open = true;
  get_line(typed, CHAIN_MAX);
  input().chain_prompt_open = false;
  session().need_text = saved_need;
  if (is_blank(typed)) return false;
  // The added ";" closes the last command: "a;b" becomes "a;b;", so "a" is returned and ";b;"
  // waits.
  std::string chain = std::string(typed) + ";";
  squeeze_spaces(chain);
  trim_spaces(chain);
  line = split_chain(chain, max);
  return true;
}

// What a line ends in: keep reading, or return it.
enum class step { more, done };

// With need_text set, an empty or blank line isn't accepted: the cursor is moved back over the
// blanks and entry goes on. The line end is echoed just in this mode, so other callers print their
// own.
step carriage_return(std::string& line) {
  if (line.empty()) return session().need_text.load() ? step::more : step::done;
  if (!session().need_text.load()) return step::done;
  if (is_blank(line)) {
    put_string(std::string(line.size(), '\b'));
    line.clear();
    return step::more;
  }
  if (!session().no_newline.load()) put_string("\r\n");
  return step::done;
}

// Steps 8 to 14 for one character.
step take_char(std::string& line, std::uint8_t c, std::uint16_t max) {
  if (c == CTRL_O) {
    if (session().logged_on.load() && to_upper(session().online_user->TYPE) == 'U' &&
        shared_byte(session().node_cfg->SESSION_ACTIVITY) != ACTIVITY_EDITOR &&
        session_hooks().notepad_hook) {
      snoop_copy();
      session_hooks().notepad_hook();
      redraw_screen();
      // Line entry needs its echo sent at once, so the mode is set again after the hook and the
      // redraw.
      session().unbuffered_output = true;
    }
    return step::more;
  }
  if (c == DEL) c = BS;
  bool printable = c >= ' ' && c <= '~';
  if (!printable && c != BS && c != '\r') return step::more;
  // Applies to the first position alone; the same characters are accepted once the line has begun.
  if (session().no_leading_digit.load() && line.empty() &&
      ((c >= '0' && c <= '9') || c == '+' || c == ' '))
    return step::more;
  if (c == '\r') return carriage_return(line);
  if (c == BS) {
    if (!line.empty()) {
      line.pop_back();
      put_string("\b \b");
    }
    return step::more;
  }
  put_char(session().echo_dots.load() ? '.' : static_cast<char>(c));
  line.push_back(static_cast<char>(c));
  // The character has already been echoed, so it is taken back on the screen as well. With max 5,
  // a sixth one is removed, the cursor steps back and the bell rings.
  if (line.size() > max) {
    line.pop_back();
    put_string("\b\a");
    return step::more;
  }
  // With hot keys a one-character line is complete without Enter. Prompts pass a max of 1 for this
  // and 2 otherwise.
  if (max == 1 && line.size() == 1 && session().online_user->HOTKEYS) {
    if (!session().no_newline.load()) put_string("\r\n");
    return step::done;
  }
  return step::more;
}

// A waiting chain: its next command, echoed.
bool from_chain(std::string& line, std::uint16_t max) {
  // A waiting chain is marked by its leading ";". A lone ";" holds no command and is cleared.
  if (session().chain_buffer[0] != ';') return false;
  if (session().chain_buffer[1] == 0) {
    session().chain_buffer[0] = 0;
    return false;
  }
  std::string rest(session().chain_buffer + 1);
  line = split_chain(rest, max);
  echo_text(line);
  return true;
}

void read_line(std::string& line, std::uint16_t max) {
  if (from_chain(line, max)) {
    note_active();
    // A chained command goes through the same check as a typed line. If it is blank and text is
    // needed, entry goes on at the keyboard.
    if (carriage_return(line) == step::done) return;
  }
  reader r;
  for (;;) {
    std::uint8_t c = 0;
    got g = next_char(r, c);
    if (g == got::end) {
      line.clear();
      return;
    }
    if (g == got::none) continue;
    record(r, c);
    note_active();
    if (c == ';' && line.empty() && !input().chain_prompt_open) {
      std::string first;
      if (chain_prompt(first, max)) {
        line = first;
        if (carriage_return(line) == step::done) return;
        continue;
      }
    }
    if (take_char(line, c, max) == step::done) return;
  }
}

}  // namespace

int check_input() {
  // Cleared first, so a result of 0 doesn't leave an older character behind.
  session().peeked_char = 0;
  switch (session().line_type.load()) {
    case LINE_SERIAL:
      // Serial and console input counts just while stop_checking is on; a pipe is looked at
      // regardless, since that also detects its closing.
      return session().stop_checking.load() && serial_char_arrived() ? 1 : 0;
    case LINE_CONSOLE:
      return check_console();
    default:
      return check_pipe();
  }
}

void get_line(char* buf, std::uint16_t max) {
  buf[0] = 0;
  if (session().session_ending.load()) return;
  // Stop keys are switched off during entry, since Ctrl-X and blank are input here. Pending output
  // goes out before the wait, so the caller sees the prompt.
  bool saved_stop = session().stop_checking.exchange(false);
  bool saved_unbuffered = session().unbuffered_output.exchange(true);
  flush_output();
  if (input().first_get_line) {
    input().first_get_line = false;
    clear_chain();
  }
  std::string line;
  read_line(line, max);
  if (line.size() > max) line.resize(max);
  std::memcpy(buf, line.data(), line.size());
  buf[line.size()] = 0;
  session().unbuffered_output = saved_unbuffered;
  session().stop_checking = saved_stop;
}

std::string read_line_as(std::uint16_t max, bool need_text, std::optional<bool> no_newline) {
  std::string buf(std::size_t(max) + 1, '\0');
  const bool need = session().need_text.exchange(need_text);
  // Without a value for no_newline the flag is neither changed nor put back.
  const bool nl = no_newline ? session().no_newline.exchange(*no_newline) : session().no_newline.load();
  get_line(buf.data(), max);
  session().need_text = need;
  if (no_newline) session().no_newline = nl;
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

int read_key() {
  if (session().session_ending.load()) return -1;
  bool saved_unbuffered = session().unbuffered_output.exchange(true);
  flush_output();
  session().unbuffered_output = saved_unbuffered;
  reader r;
  for (;;) {
    std::uint8_t c = 0;
    got g = got::none;
    if (session().playback_on.load() && !r.live) {
      g = from_playback(r, c);
    } else if (session().line_type.load() == LINE_CONSOLE) {
      local_key k;
      if (kbd_read(k, KEY_WAIT_MS)) {
        if (extended(k)) {
          note_active();
          // Values from 0x100 up can't clash with a byte or with -1: cursor up is 0x100 | 0x48 =
          // 0x148. The key returns before record, so it isn't recorded.
          return KEY_EXTENDED | k.scan;
        }
        c = k.ch;
        g = got::ch;
      }
    } else {
      g = from_line(c);
    }
    if (session().session_ending.load() || session().chat_request.load()) return -1;
    if (g != got::ch) continue;
    record(r, c);
    note_active();
    return c;
  }
}

void flush_input() {
  if (session().line_type.load() != LINE_SERIAL) return;
  for (;;) {
    std::uint8_t b;
    std::size_t n = 0;
    if (line_read(&b, 1, n) != platform::NO_ERROR || n == 0) return;
  }
}

void clear_chain() { session().chain_buffer[0] = 0; }

void get_cursor(int& row, int& col) { local_cursor(row, col); }

namespace {
// Runs one-character prompts with need_text cleared and no_newline set.
struct short_answer {
  bool need = session().need_text.exchange(false);
  bool nl = session().no_newline.exchange(true);
  ~short_answer() {
    session().need_text = need;
    session().no_newline = nl;
  }
};
}  // namespace

char more_prompt() {
  // Counts one line per call. With LINES_PAGE 2 and MORE_ADJUST 0, the first call returns at once
  // and the second one prompts.
  if (++session().more_count < session().node_cfg->MORE_ADJUST + session().online_user->LINES_PAGE)
    return 'c';
  session().more_count = 0;
  int row = 0, col = 0;
  get_cursor(row, col);
  std::string prompt = col > 1 ? "\r\n" : "";
  prompt += "- - - More - - - (C)ontinue, [S]top, [N]onstop => ";
  put_string(prompt);
  char answer = 'c';
  {
    bool need = session().need_text.exchange(false);
    bool nl = session().no_newline.load();
    if (session().online_user->ERASE_MORE) session().no_newline = true;
    for (;;) {
      char buf[4];
      get_line(buf, session().online_user->HOTKEYS ? 1 : 2);
      // An empty answer means continue. It is also what an ended session gives, so the loop can't
      // hang on it.
      answer = buf[0] == 0 || buf[0] == '\r' ? 'c' : to_lower(buf[0]);
      if (answer == 'c' || answer == 'n' || answer == 's') break;
    }
    session().need_text = need;
    session().no_newline = nl;
  }
  if (answer == 's') return 's';
  if (session().online_user->ERASE_MORE) {
    std::string erase;
    // One more than the prompt's length, for the echoed answer: 50 + 1 rubouts when the prompt
    // starts at the left edge. no_newline was set above to keep the cursor on that row.
    for (std::size_t i = 0; i < prompt.size() + 1; ++i) erase += "\b \b";
    put_string(erase);
  } else {
    put_string("\r\n");
  }
  return answer;
}

char get_key() {
  char key = 0;
  {
    short_answer guard;
    for (;;) {
      char buf[4];
      get_line(buf, session().online_user->HOTKEYS ? 1 : 2);
      key = to_upper(buf[0]);
      if (key == 'Y' || key == 'N') break;
      if (buf[0] >= ' ' && buf[0] <= '~') put_string("\b \b");
      put_char('\a');
      // An ended session returns empty lines at once, so without this the loop would keep ringing.
      // The answer is then 'N'.
      if (session().session_ending.load()) break;
    }
  }
  put_string("\r\n");
  return key == 'Y' ? 'Y' : 'N';
}

int ask_correct() {
  put_string("Is this correct? (Y/N) => ");
  return get_key() == 'Y' ? 1 : 0;
}

int press_enter() {
  if (session().quiet_output.load()) return 0;
  put_string("Press ENTER to continue ...");
  {
    short_answer guard;
    for (;;) {
      char buf[4];
      get_line(buf, 1);
      // With hot keys a single character also returns from get_line; it is rubbed out and the wait
      // goes on until Enter or the session's end.
      if (buf[0] == 0) break;
      if (buf[0] >= ' ' && buf[0] <= '~') put_string("\b \b");
    }
  }
  put_string("\r\n");
  return 0;
}

void reset_input() {
  input_state& in = input();
  in.line_gone_reported = false;
  in.chain_prompt_open = false;
  in.first_get_line = true;
}
