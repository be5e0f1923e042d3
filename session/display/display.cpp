#include "session/display/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/caller_text.h"
#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/scramble.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/core/startup.h"
#include "session/display/display_text.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/logon/logon.h"

namespace {

constexpr char CTRL_Q = 17;
constexpr char CTRL_S = 19;
constexpr char CTRL_X = 24;
constexpr char CTRL_Z = 26;
constexpr char FORM_FEED = 12;
// Bytes shown between two looks at the caller's input.
constexpr int POLL_CHUNK = 80;
// Commands run without a character shown, across the files handed over
// to, before the display gives up: a loop that shows nothing ends.
constexpr long SILENT_COMMANDS_MAX = 100000;
constexpr char MORE_TEXT[] = "- - - More - - - [C]ontinue, [S]top, [N]onstop => ";

user_rec& user() { return *session().online_user; }
node_config& cfg() { return *session().node_cfg; }

// One display file being shown.
struct frame {
  display_text text;
  std::string path;
  std::size_t pos = 0;
  char cmd = 0;
  bool ansi = false;
  std::uint8_t lines = 0;
  bool nonstop = false, skip = false, literal = false, hide = false, unstoppable = false;
  bool erase_more = false, drop_lf = false;
  std::uint16_t level = 0;
  std::uint32_t stack[CALL_STACK] = {};
  int depth = 0;
  std::uint16_t result = 1;
  bool ended = false;
  int since_poll = 0;
  // I0 / I2: the file to hand over to when this one ends.
  bool handover = false;
  int handover_mode = 0;
  std::string handover_name;
  // Message mode: the letters the author's rights allow.
  std::string allowed;
};

[[nodiscard]] bool at_end(const frame& f) { return f.pos >= f.text.size(); }
// The next byte, -1 at the end.
int next(frame& f) { return at_end(f) ? -1 : static_cast<unsigned char>(f.text[f.pos++]); }

bool level_hides(const frame& f) { return f.level != 0 && f.level != user().LEVEL; }

long& silent_commands() { return display().silent_commands; }

// ---- the caller's keys ----

// The display is over for the session: it ends, or a sysop chat takes the line.
bool display_cut_short() { return session().session_ending.load() || session().chat_request.load(); }

// W: the pause ends early when the display is cut short.
void pause_ms(int ms) {
  for (std::int64_t until = platform::monotonic_ms() + ms; !display_cut_short();) {
    std::int64_t left = until - platform::monotonic_ms();
    if (left <= 0) return;
    platform::sleep_ms(static_cast<int>(std::min<std::int64_t>(left, 50)));
  }
}

void hold_for_ctrl_q() {
  for (;;) {
    if (display_cut_short()) return;
    char b = 0;
    std::size_t got = 0;
    if (session().line_type.load() == LINE_CONSOLE) {
      local_key k;
      if (kbd_read(k, 125) && k.ch == CTRL_Q) return;
      continue;
    }
    (void)line_read(&b, 1, got);
    if (got == 1 && b == CTRL_Q) return;
    platform::sleep_ms(125);
  }
}

void stopped(frame& f, bool ctrl_x) {
  put_string("\r\n");
  put_line("* * * STOPPED * * *");
  log_activity(ctrl_x ? "* * Stopped with <ctrl-x> * *" : "* * Stopped Display with Spacebar * *");
  display().display_stopped = false;
  f.ended = true;
}

// One key the caller typed during the display, if any (-1: none).
int waiting_key() {
  if (session().ctrl_x_seen.exchange(false)) return CTRL_X;
  if (session().space_seen.exchange(false)) return ' ';
  if (session().line_type.load() == LINE_CONSOLE) {
    local_key k;
    if (kbd_peek(k) && kbd_read(k, 0)) return k.ch;
    return -1;
  }
  if (line_needs_asking() || !line_wait_input(0)) return -1;
  char b = 0;
  std::size_t got = 0;
  (void)line_read(&b, 1, got);
  return got == 1 ? static_cast<unsigned char>(b) : -1;
}

void act_on_key(frame& f, int k) {
  if (k == ' ' || k == CTRL_X) {
    if (!f.unstoppable && f.pos > 5) stopped(f, k == CTRL_X);
  } else if (k == CTRL_S) {
    hold_for_ctrl_q();
  }
}

void look_at_keys(frame& f) {
  f.since_poll = 0;
  act_on_key(f, waiting_key());
}

// A stop key or Ctrl-S the caller typed, taken; any other key is left
// for the questions that follow.  -1: none.
int waiting_stop_key() {
  if (session().ctrl_x_seen.exchange(false)) return CTRL_X;
  if (session().space_seen.exchange(false)) return ' ';
  auto stop_key = [](int k) { return k == ' ' || k == CTRL_X || k == CTRL_S; };
  switch (session().line_type.load()) {
    case LINE_CONSOLE: {
      local_key k;
      if (kbd_peek(k) && stop_key(k.ch) && kbd_read(k, 0)) return k.ch;
      return -1;
    }
    case LINE_PIPE: {
      if (line_needs_asking()) return -1;
      pipe_look p = pipe_peek();
      if (!p.has_byte || !stop_key(p.byte)) return -1;
      char b = 0;
      std::size_t got = 0;
      (void)line_read(&b, 1, got);
      return got == 1 ? static_cast<unsigned char>(b) : -1;
    }
    default:
      return waiting_key();  // a modem's line cannot be peeked at
  }
}

// At every jump, label and file handed over to, which can come round
// again without a character shown: the caller may still stop the display,
// and a caller who has hung up ends the session.
void look_at_line(frame& f) {
  act_on_key(f, waiting_stop_key());
  if (f.ended || line_carrier()) return;
  log_activity(str_printf("The line dropped while \"%s\" was shown", f.path.c_str()));
  f.ended = true;
  display_end_session();
}

// ---- output ----

// The More prompt's answer, lower-cased: 'c', 'n', 's' or CR (an empty
// answer); others are read again.  The blocks' prompt passes over a space
// before the letter.
char more_answer(bool erase, bool skip_space) {
  bool nl = session().no_newline.exchange(erase);
  bool need = session().need_text.exchange(false);
  char answer[3];
  char c;
  for (;;) {
    get_line(answer, user().HOTKEYS ? 1 : 2);
    const char* a = skip_space && answer[0] == ' ' ? answer + 1 : answer;
    c = a[0] ? to_lower(a[0]) : '\r';
    if (c == 'c' || c == 'n' || c == 's' || c == '\r' || session().session_ending.load()) break;
  }
  session().need_text = need;
  session().no_newline = nl;
  return c;
}

void more_prompt_here(frame& f) {
  put_string(std::string("\r\n") + MORE_TEXT);
  char c = more_answer(f.erase_more, false);
  if (c == 's') {
    put_string("\r\n");
    log_activity("* * Stopped Display at \"More\" prompt * *");
    f.ended = true;
    return;
  }
  if (c == 'n') f.nonstop = true;
  if (f.erase_more) {
    std::string erase;
    for (std::size_t i = 0; i < std::strlen(MORE_TEXT) + 1; ++i) erase += "\b \b";
    put_string(erase);
    f.drop_lf = true;
  } else {
    put_string("\r\n");
  }
}

void show_char(frame& f, char c) {
  if (f.skip || f.hide || level_hides(f)) return;
  // The LF after an erased More prompt, also when the answer was [N]onstop.
  bool drop = c == '\n' && f.drop_lf;
  f.drop_lf = false;
  if (drop) return;
  silent_commands() = 0;
  if (f.nonstop || f.ansi) {
    if (c != 0) put_char(c);
    ++f.since_poll;
    if (c == '\r') f.since_poll = POLL_CHUNK;
    return;
  }
  if (c == '\r') {
    ++f.lines;
    f.since_poll = POLL_CHUNK;
    int page = cfg().MORE_ADJUST + user().LINES_PAGE;
    if (f.lines == static_cast<std::uint8_t>(page) && !display().carry_count_in) {
      f.lines = 0;
      if (user().TYPE != 'M') {
        more_prompt_here(f);
        return;
      }
    }
  }
  if (c != 0) put_char(c);
  ++f.since_poll;
}

// ---- finding and reading ----

std::string name_part(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == path.npos ? path : path.substr(slash + 1));
}

// The path to show and whether it is an ANSI screen.
std::string choose_path(std::string_view name, bool& ansi) {
  ansi = false;
  std::string base(name);
  if (name_part(name).find('.') != std::string::npos) return base;
  std::string scr = base + ".scr", bbs = base + ".bbs";
  if (flag_is_one(cfg().NOANSI) || user().COLOR == 0 || !file_exists(scr)) return bbs;
  ansi = true;
  return scr;
}

// ---- commands ----

struct command {
  char letter = 0;
  std::int16_t arg = 0;
  int term = -1;  // -1: none (a tally reference, or the end of the file)
  bool complete = false;
  // A tally reference that adds to or takes from its tally.
  bool changes_tally = false;
};

bool is_letter(char up) {
  return std::strchr("ABCDEFIJKLMNOPQRSTUVWYZ!#$&?\\", up) != nullptr && up != 0;
}

// "[+3]", "[N3+]": the tally's low 16 bits, after or before its change.
// Without APPLY the tally is left as it is; CHANGES tells whether the
// reference would change it.
std::int16_t tally_reference(frame& f, char cmdc, bool& ok, bool apply, bool& changes) {
  std::string inner;
  for (;;) {
    int c = next(f);
    if (c < 0) {
      ok = false;
      return 0;
    }
    if (c == ']') break;
    inner += static_cast<char>(c);
  }
  ok = true;
  std::size_t i = 0;
  if (i < inner.size() && (to_upper(inner[i]) == 'N' || inner[i] == cmdc)) ++i;
  int pre = 0;
  while (i < inner.size() && (inner[i] == '+' || inner[i] == '-')) pre = inner[i++] == '+' ? 1 : -1;
  if (i < inner.size() && to_upper(inner[i]) == 'N') ++i;
  long num = 0;
  bool digits = false;
  while (i < inner.size() && inner[i] >= '0' && inner[i] <= '9' && num < 1000) {
    num = num * 10 + (inner[i++] - '0');
    digits = true;
  }
  int post = 0;
  for (; i < inner.size(); ++i) {
    if (inner[i] == '+') post = 1;
    else if (inner[i] == '-' && post == 0) post = -1;
  }
  int t = digits && num < DISPLAY_VARS ? static_cast<int>(num) : 0;
  changes = pre != 0 || post != 0;
  std::int32_t& v = display().TALLY[t];
  if (!apply) return static_cast<std::int16_t>((v + pre) & 0xFFFF);
  v += pre;
  auto value = static_cast<std::int16_t>(v & 0xFFFF);
  v += post;
  return value;
}

// A message's tally references change nothing (a command that would
// change one is not run).
command read_command(frame& f, char letter) {
  command c;
  c.letter = letter;
  int ch = next(f);
  if (ch == '[') {
    bool ok = false;
    c.arg = tally_reference(f, f.cmd, ok, !display().message_mode, c.changes_tally);
    c.complete = ok;
    return c;
  }
  std::uint16_t v = 0;
  while (ch >= '0' && ch <= '9') {
    v = static_cast<std::uint16_t>(v * 10 + (ch - '0'));
    ch = next(f);
  }
  c.arg = static_cast<std::int16_t>(v);
  c.term = ch;
  c.complete = ch >= 0;
  return c;
}

bool in_vars(int n) { return n >= 0 && n < DISPLAY_VARS; }

std::string_view string_var(int n) {
  return {display().STRING[n], strnlen(display().STRING[n], STRING_SIZE - 1)};
}

void set_string_var(int n, std::string_view text) {
  std::size_t len = std::min(text.size(), STRING_SIZE - 1);
  std::memcpy(display().STRING[n], text.data(), len);
  display().STRING[n][len] = 0;
}

void clear_screen_here(frame& f) {
  put_string(user().COLOR ? "\x1b[2J" : "\x0c");
  f.lines = 0;
}

void wait_one_key() {
  flush_output();
  if (session().line_type.load() == LINE_CONSOLE) {
    local_key k;
    (void)kbd_read(k, -1);
    return;
  }
  while (!display_cut_short()) {
    if (!line_needs_asking() && !line_wait_input(200)) continue;
    char b = 0;
    std::size_t got = 0;
    (void)line_read(&b, 1, got);
    if (got == 1) return;
  }
}

void c_command(frame& f, command& c) {
  display_state& d = display();
  switch (c.arg) {
    case 0: f.nonstop = true; break;
    case 1: wait_one_key(); break;
    case 2: f.nonstop = false; break;
    case 3: f.skip = true; break;
    case 4: f.skip = false; break;
    case 5: f.literal = true; break;
    case 6: f.literal = false; break;
    case 7:
      if (c.term >= 0) {
        f.cmd = static_cast<char>(c.term);
        c.term = next(f);
      }
      break;
    case 8: f.lines = 0; break;
    case 9: (void)press_enter(); break;
    case 10: f.unstoppable = true; break;
    case 11: f.unstoppable = false; break;
    case 12: f.hide = true; break;
    case 13: f.hide = false; break;
    case 14: d.plain_values = false; break;
    case 15: d.plain_values = !f.ansi; break;
    case 16: f.ended = true; break;
    case 17:
      if (!d.message_mode) {
        display_end_session();
        f.ended = true;
      }
      break;
    case 18: clear_screen_here(f); break;
    case 19:
      if (!d.message_mode) f.result = 0;
      break;
    case 20: {
      std::int32_t& n = d.TALLY[0];
      n = std::clamp<std::int32_t>(n, 0, 128);
      std::string s(string_var(0));
      s.resize(static_cast<std::size_t>(n), ' ');
      set_string_var(0, s);
      break;
    }
    default: break;
  }
}

// ---- labels, jumps and calls ----

// Reads the condition part after a B or K; the condition text, and the
// position just after its ";".
std::string read_condition(frame& f, command& c, std::uint32_t& ret) {
  if (c.term == ';' || c.term < 0) {
    ret = static_cast<std::uint32_t>(f.pos);
    return {};
  }
  std::string cond;
  int ch;
  while ((ch = next(f)) >= 0 && ch != ';') cond += static_cast<char>(ch);
  ret = static_cast<std::uint32_t>(f.pos);
  c.term = next(f);
  return cond;
}

// Moves to label n; true when it did (the terminator is then none).
bool jump_to_label(frame& f, command& c) {
  display_state& d = display();
  d.return_slot = NO_RETURN;
  int n = c.arg;
  if (!in_vars(n)) return false;
  std::uint32_t ret = 0;
  std::string cond = read_condition(f, c, ret);
  d.return_slot = ret;
  if (!cond.empty() && !test_condition(cond)) {
    d.return_slot = NO_RETURN;
    return false;
  }
  if (d.label_table[n] != 0) {
    f.pos = d.label_table[n];
    c.term = -1;
    return true;
  }
  std::size_t from = f.pos;
  while (f.pos < f.text.size()) {
    if (f.text[f.pos++] != f.cmd || f.pos >= f.text.size() || to_upper(f.text[f.pos]) != 'P') continue;
    std::size_t p = f.pos + 1;
    std::uint16_t v = 0;
    bool digits = false;
    while (p < f.text.size() && f.text[p] >= '0' && f.text[p] <= '9') {
      v = static_cast<std::uint16_t>(v * 10 + (f.text[p++] - '0'));
      digits = true;
    }
    if (!digits || p >= f.text.size()) continue;
    auto label = static_cast<std::int16_t>(v);
    if (!in_vars(label)) continue;
    d.label_table[label] = static_cast<std::uint32_t>(p + 1);
    if (label == n) {
      f.pos = p + 1;
      c.term = -1;
      return true;
    }
  }
  f.pos = from;
  d.return_slot = NO_RETURN;
  return false;
}

void k_command(frame& f, command& c) {
  if (f.depth >= CALL_STACK - 1) {
    std::string text = str_printf("\r\n<< KallPtr (@Kx) exceeds stack of %u calls >>\r\n", CALL_STACK);
    local_printf("%s", text.c_str());
    log_activity(text);
    return;
  }
  if (jump_to_label(f, c) && display().return_slot != NO_RETURN) f.stack[f.depth++] = display().return_slot;
}

// ---- nested files ----

std::uint16_t show_one(std::string name, int mode, bool named_by_file);

// The name after I n: a quoted text, or STRING k after the command character and Z.
std::string nested_name(frame& f, command& c) {
  std::string name;
  if (c.term == '"') {
    int ch;
    while ((ch = next(f)) >= 0 && ch != '"') name += static_cast<char>(ch);
    c.term = next(f);
  } else if (c.term == static_cast<unsigned char>(f.cmd) && !at_end(f) && to_upper(f.text[f.pos]) == 'Z') {
    ++f.pos;
    std::uint16_t v = 0;
    int ch;
    while ((ch = next(f)) >= '0' && ch <= '9') v = static_cast<std::uint16_t>(v * 10 + (ch - '0'));
    c.term = ch;
    auto k = static_cast<std::int16_t>(v);
    if (in_vars(k)) name = std::string(string_var(k));
  }
  return name;
}

struct saved_vars {
  char strings[DISPLAY_VARS][STRING_SIZE];
  std::int32_t tallies[DISPLAY_VARS];
  std::uint32_t labels[DISPLAY_VARS];
};

void i_command(frame& f, command& c) {
  display_state& d = display();
  std::string name = nested_name(f, c);
  int mode = c.arg;
  if (mode < 0 || mode > 4) return;
  if (mode == 0 || mode == 2) {
    // The calling display ends: the next file takes this one's place.  A
    // file handing over to itself comes round again here.
    look_at_line(f);
    if (f.ended) return;
    f.handover = true;
    f.handover_mode = mode;
    f.handover_name = name;
    f.ended = true;
    return;
  }
  if (d.nesting >= NESTING_CAP) {
    log_activity(str_printf("Display files nested %d deep: \"%s\" not shown", NESTING_CAP, name.c_str()));
    return;
  }
  look_at_line(f);
  if (f.ended) return;
  // The caller's variables are kept in memory, so no child program's change
  // of directory can lose them.
  auto save = std::make_unique<saved_vars>();
  std::memcpy(save->strings, d.STRING, sizeof d.STRING);
  std::memcpy(save->tallies, d.TALLY, sizeof d.TALLY);
  std::memcpy(save->labels, d.label_table, sizeof d.label_table);
  bool header = d.answer_header_due;
  std::string shown = d.display_name;
  bool share = d.share_vars;
  d.answer_header_due = true;
  d.share_vars = mode != 1;
  ++d.nesting;
  (void)show_one(name, mode, true);
  --d.nesting;
  d.share_vars = share;
  d.answer_header_due = header;
  d.display_name = shown;
  if (mode != 4) {
    std::memcpy(d.STRING, save->strings, sizeof d.STRING);
    std::memcpy(d.TALLY, save->tallies, sizeof d.TALLY);
  }
  std::memcpy(d.label_table, save->labels, sizeof d.label_table);
}

// ---- the interpreter ----

// The letters presentation_command may accept: what a message gets whose
// author's rights are not known.
constexpr char PRESENTATION_LETTERS[] = "ACOUV";

// C codes that only page, clear, skip, hide, print literally or end the
// display.
bool presentation_c_code(int code) {
  switch (code) {
    case 0: case 2: case 3: case 4: case 5: case 6: case 8:
    case 12: case 13: case 14: case 15: case 16: case 18:
      return true;
    default:
      return false;
  }
}

bool message_may(const frame& f, const command& c) {
  if (c.changes_tally || !presentation_command(c.letter, c.arg)) return false;
  return c.letter == '\\' || f.allowed.find(c.letter) != std::string::npos;
}

std::string upper_letters(std::string_view field) {
  std::string letters;
  for (char c : field) {
    if (c == 0) break;
    letters += to_upper(c);
  }
  return letters;
}

// A message's author's rights narrow its commands further: those of a
// user of this system come from his record, those of another system from
// the node's DISP_CMDS.
void message_rights(frame& f) {
  const display_state& d = display();
  f.allowed = PRESENTATION_LETTERS;
  if (d.msg_from_sernum != cfg().PARENT_SERNUM) {
    f.allowed = upper_letters({cfg().DISP_CMDS, sizeof cfg().DISP_CMDS});
    return;
  }
  if (d.msg_from < 0 || !logon().userdb.is_open()) return;
  user_rec author{};
  if (logon().userdb.read(static_cast<std::uint32_t>(d.msg_from), author) != platform::NO_ERROR) return;
  f.allowed = upper_letters({author.DISP_CMDS, sizeof author.DISP_CMDS});
}

// A command a message may not run, shown as it was written: the command
// character, its letter and argument; the terminator follows as text.
void show_refused(frame& f, std::size_t letter_at, const command& c) {
  show_char(f, f.cmd);
  std::size_t end = c.term >= 0 ? f.pos - 1 : f.pos;
  for (std::size_t i = letter_at; i < end; ++i) show_char(f, f.text[i]);
}

// "!": a file the display may delete; a failure is ignored.
void delete_named(std::string_view name) {
  std::string path = display_file_path(name, path_use::write);
  if (path.empty()) {
    log_activity(str_printf("Display file may not delete \"%.*s\": outside SYSOUT_DIR and WORK_DIR",
                            static_cast<int>(name.size()), name.data()));
    return;
  }
  (void)platform::os_delete(path);
}

// The display has run on too long without showing anything: it ends, and
// so does every file it would hand over to.
void give_up(frame& f) {
  std::string text = str_printf("Display of \"%s\" given up: %ld commands without a character shown",
                                f.path.c_str(), SILENT_COMMANDS_MAX);
  if (silent_commands() == SILENT_COMMANDS_MAX + 1) {  // once, not again by each file it was nested in
    local_printf("\r\n<< %s >>\r\n", text.c_str());
    log_activity(text);
  }
  f.ended = true;
  f.handover = false;
}

// Runs one command; false when it is not one (the character is text).
void run_command(frame& f) {
  display_state& d = display();
  int lc = next(f);
  if (lc < 0) {
    show_char(f, f.cmd);
    return;
  }
  // Doubled in a message, it is one character of text: caller text that
  // the system writes into its own messages is made inert that way.
  if (d.message_mode && lc == static_cast<unsigned char>(f.cmd)) {
    show_char(f, f.cmd);
    return;
  }
  char up = to_upper(static_cast<char>(lc));
  if (!is_letter(up)) {
    show_char(f, f.cmd);
    --f.pos;
    return;
  }
  const std::size_t letter_at = f.pos - 1;
  command c = read_command(f, up);
  if (!c.complete) {
    f.pos = f.text.size();
    return;
  }
  if (++silent_commands() > SILENT_COMMANDS_MAX) {
    give_up(f);
    return;
  }
  bool runs = true;
  if (f.literal && !(up == 'C' && c.arg == 6)) {
    std::string text = str_printf("%c%c%d", f.cmd, up, c.arg);
    if (c.term >= 0) text += static_cast<char>(c.term);
    for (char ch : text) show_char(f, ch);
    return;
  }
  if (d.message_mode && !message_may(f, c)) {
    show_refused(f, letter_at, c);
    runs = false;
  }
  if (f.skip && !(up == 'C' && c.arg == 4)) runs = false;
  if (level_hides(f) && up != 'L') runs = false;
  if (runs) {
    if (up == 'C') flush_output();
    switch (up) {
      case 'A':
        if (user().COLOR) {
          int fore = 0, back = 0;
          split_attribute(c.arg, fore, back);
          set_colour(fore, back);
        }
        break;
      case 'B':
        (void)jump_to_label(f, c);
        look_at_line(f);
        break;
      case 'C': c_command(f, c); break;
      case 'E':
        if (!(d.message_mode && (c.arg == 82 || c.arg == 83))) extended_command(c.arg);
        break;
      case 'I': i_command(f, c); break;
      case 'K':
        k_command(f, c);
        look_at_line(f);
        break;
      case 'L': f.level = static_cast<std::uint16_t>(c.arg); break;
      case 'O': case 'U': case 'V':
        if (!f.hide) expand_variable(up, c.arg);
        break;
      case 'P':
        if (in_vars(c.arg)) d.label_table[c.arg] = static_cast<std::uint32_t>(f.pos - 1);
        look_at_line(f);
        break;
      case 'R':
        if (c.arg == 0 || c.arg == 1) d.keep_vars = c.arg == 1;
        break;
      case 'S':
        if (in_vars(c.arg)) {
          std::string chain(string_var(c.arg));
          std::replace(chain.begin(), chain.end(), '\\', ';');
          std::snprintf(session().chain_buffer, sizeof session().chain_buffer, "%.*s",
                        static_cast<int>(CHAIN_MAX), chain.c_str());
        }
        break;
      case 'T':
        if (c.term == '"') {
          std::string text;
          int ch;
          while ((ch = next(f)) >= 0 && ch != '"') text += static_cast<char>(ch);
          c.term = next(f);
          log_activity(text);
        } else if (in_vars(c.arg)) {
          log_activity(string_var(c.arg));
        }
        break;
      case 'W':
        flush_output();
        pause_ms(c.arg);
        break;
      case 'N': case 'Z': {
        std::string text;
        if (c.term >= 0) {
          text += static_cast<char>(c.term);
          int ch = c.term;
          while (ch != ';' && (ch = next(f)) >= 0) text += static_cast<char>(ch);
          c.term = next(f);
        }
        auto hook = up == 'N' ? display_seams().number_command : display_seams().string_command;
        if (hook && in_vars(c.arg) && !(f.hide && text == ";")) hook(c.arg, text);
        break;
      }
      case 'D': case 'F': case 'J': case 'M': case 'Q': case 'Y': case '$': case '&':
        if (display_seams().variable_command && in_vars(c.arg))
          display_seams().variable_command(up, c.arg);
        break;
      case '!':
        if (in_vars(c.arg) && d.STRING[c.arg][0]) delete_named(string_var(c.arg));
        break;
      case '?':
        d.TALLY[0] = 0;
        if (in_vars(c.arg) && d.STRING[c.arg][0]) {
          std::string path = display_file_path(string_var(c.arg), path_use::read);
          if (!path.empty() && file_exists(path)) d.TALLY[0] = 1;
        }
        break;
      case '#':
        if (f.depth > 0) {
          std::size_t back = f.stack[--f.depth];
          if (c.term >= 0 && c.term != static_cast<unsigned char>(f.cmd)) show_char(f, static_cast<char>(c.term));
          f.pos = back;
          look_at_line(f);
          return;
        }
        break;
      case '\\':
        if (c.arg >= 0 && c.arg <= 255 && c.arg != CTRL_Q && c.arg != CTRL_S)
          show_char(f, static_cast<char>(c.arg));
        break;
      default: break;
    }
  }
  if (f.ended || c.term < 0) return;
  if (c.term == static_cast<unsigned char>(f.cmd)) {
    --f.pos;  // it begins the next command
    return;
  }
  show_char(f, static_cast<char>(c.term));
}

void interpret(frame& f) {
  while (!at_end(f) && !f.ended && !session().session_ending.load()) {
    if (session().chat_request.load()) break;
    if (f.since_poll >= POLL_CHUNK) {
      look_at_keys(f);
      if (f.ended) break;
    }
    char c = f.text[f.pos++];
    if (c == FORM_FEED) f.lines = 0;
    if (c == CTRL_Z) continue;
    if (f.cmd != 0 && c == f.cmd && !display().commands_off) {
      run_command(f);
      continue;
    }
    show_char(f, c);
  }
}

void copy_out(display_text& text) {
  int h = display().copy_handle;
  if (h == NO_COPY_HANDLE) return;
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::string_view part = text.from(at);
    if (part.empty()) break;
    at += part.size();
    out.clear();
    for (char c : part)
      if (c != CTRL_Z) out += c;
    std::size_t n = 0;
    (void)file_write(h, out.data(), out.size(), n);
  }
  std::size_t n = 0;
  (void)file_write(h, &FORM_FEED, 1, n);
}

// ---- block writes ----

constexpr char BLOCK_MORE_TEXT[] = " - - - More - - - (C)ontinue, [S]top, [N]onstop => ";

// The page end's answer: 'c', 'n' or 's' (CR counts as 'c').
char block_more_answer(bool erase) {
  put_string(BLOCK_MORE_TEXT);
  char c = more_answer(erase, true);
  return c == '\r' ? 'c' : c;
}

// A stop key the caller typed: Ctrl-X (check_stop's) or a space (the
// listings' stop); each prints the listings' stop line.  0: none.
int block_stop_key() {
  int k = waiting_key();
  if (k != ' ' && k != CTRL_X) return 0;
  put_line("\a\r\n * * * STOPPED * * *");
  return k;
}

// The page up to `end` (exclusive) from `from`.
void send_part(std::string_view text, std::size_t from, std::size_t end) {
  if (end > from) put_string(text.substr(from, end - from));
}

}  // namespace

std::uint8_t show_file_blocks(std::string_view text, bool ansi) {
  display_state& d = display();
  while (!text.empty() && (text.back() == CTRL_Z || text.back() == 0)) text.remove_suffix(1);
  if (d.copy_mode) {
    if (d.copy_handle != NO_COPY_HANDLE) {
      std::string out(text);
      out += FORM_FEED;
      std::size_t n = 0;
      (void)file_write(d.copy_handle, out.data(), out.size(), n);
    }
    return 0;
  }
  if (ansi || user().DISPLAY_MORE == 0) {
    put_string(text);
    return 0;
  }
  int page = cfg().MORE_ADJUST + user().LINES_PAGE;
  bool erase = user().ERASE_MORE != 0, nonstop = false;
  std::size_t from = 0;
  int lines = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (session().session_ending.load()) return static_cast<std::uint8_t>(lines);
    if (++lines < page || page < 1) continue;
    lines = 0;
    send_part(text, from, at + 1);
    from = at + 1;
    // Keys are looked at once a page (the text goes out a page at a time).
    if (int k = block_stop_key()) {
      put_line("\r\n* * * STOPPED * * *");
      log_activity(k == CTRL_X ? "Stopped Display with <Ctrl-X>" : "Stopped Display with Spacebar");
      return 0;
    }
    if (nonstop) continue;
    char a = block_more_answer(erase);
    if (a == 's') {
      put_string("\r\n");
      log_activity("* * Stopped Display at \"More\" prompt * *");
      return 0;
    }
    if (a == 'n') nonstop = true;
    if (erase) {
      std::string bs;
      for (std::size_t i = 0; i < std::strlen(BLOCK_MORE_TEXT); ++i) bs += "\b \b";
      put_string(bs);
    } else {
      put_string("\r\n");
    }
  }
  send_part(text, from, text.size());
  return static_cast<std::uint8_t>(lines);
}

namespace {

void start_frame(frame& f) {
  display_state& d = display();
  if (!d.share_vars && !d.keep_vars) {
    std::memset(d.STRING, 0, sizeof d.STRING);
    std::memset(d.TALLY, 0, sizeof d.TALLY);
  }
  std::memset(d.label_table, 0, sizeof d.label_table);
  f.cmd = cfg().XCMD_CHAR;
  if (user().TYPE == 'M' && d.mail_exchange) f.cmd = 0;
  else if (d.message_mode && user().TYPE == 'U') f.cmd = d.msg_cmd_char;
  if (display_seams().load_xcmd_sub && display_seams().load_xcmd_sub() &&
      session().line_type.load() != LINE_CONSOLE)
    f.lines = 8;
  if (d.message_mode) {
    f.lines = 7;
    message_rights(f);
  }
  if (d.carry_count != 0 && d.carry_count_in) f.lines = static_cast<std::uint8_t>(d.carry_count);
  f.nonstop = user().DISPLAY_MORE == 0;
  f.erase_more = user().ERASE_MORE != 0;
}

// Shows one file and every file it hands over to.
// Shows one file and every file it hands over to.  NAMED_BY_FILE: the
// name came from a display file (I), so it must lie where files are shown.
std::uint16_t show_one(std::string name, int mode, bool named_by_file) {
  display_state& d = display();
  std::uint16_t result = 1;
  for (;;) {
    frame f;
    start_frame(f);
    std::string path = choose_path(name, f.ansi);
    d.plain_values = !f.ansi;
    if (named_by_file) {
      std::string real = display_file_path(path, path_use::show);
      if (real.empty()) {
        std::string text = str_printf("Display file \"%s\" lies outside the node's display folders", path.c_str());
        local_printf("<< %s >>\r\n", text.c_str());
        log_activity(text);
        return 0;
      }
      path = real;
    }
    f.path = path;
    if (!f.text.open(path, digit_sum_key(cfg().PARENT_SERNUM), !session().logging_off.load())) {
      local_printf("<< SYSOP NOTE: File \"%s\" Not Found >>\r\n", path.c_str());
      return 0;
    }
    // Old stored texts too reach the reader only as colour and cursor movement.
    if (d.message_mode) f.text.assign(shown_caller_text(f.text.read_all()));
    if (f.text.empty()) return result;
    std::string up = name_part(path);
    upper_string(up);
    if (up.rfind("$COM", 0) != 0) log_activity(str_printf("Reading \"%s\"", path.c_str()));
    if (session().line_type.load() == LINE_SERIAL) serial_flush_input();
    put_string("\r\n");
    d.display_name = path;
    d.answer_header_due = true;
    if (flag_is_one(cfg().BLOCK_WRITES) && f.text.in_memory() &&
        (d.commands_off || f.cmd == 0 || f.text.whole().find(f.cmd) == std::string::npos)) {
      f.lines = show_file_blocks(f.text.whole(), f.ansi);
    } else if (d.copy_mode) {
      copy_out(f.text);
    } else {
      interpret(f);
    }
    flush_output();
    d.carry_count = f.lines;
    result = f.result;
    if (!f.handover || session().session_ending.load()) return result;
    name = f.handover_name;
    mode = f.handover_mode;
    named_by_file = true;
    d.share_vars = mode == 2 || d.share_vars;
  }
}

}  // namespace

bool presentation_command(char letter, int arg) {
  switch (letter) {
    case 'A': case 'O': case 'U': case 'V': return true;
    case 'C': return presentation_c_code(arg);
    case '\\': return arg >= 0 && arg <= 255 && caller_text_byte_kept(static_cast<unsigned char>(arg));
    default: return false;
  }
}

display_state& display() {
  static display_state state;
  return state;
}

void reset_display() { display() = display_state{}; }

display_seams_t& display_seams() {
  static display_seams_t seams;
  return seams;
}

std::uint16_t show_file(std::string_view name) {
  bool saved_stop = session().stop_checking.exchange(false);
  session().ctrl_x_seen = false;
  session().space_seen = false;
  bool share = display().share_vars;
  session().stop_checking = true;
  silent_commands() = 0;
  std::uint16_t result = show_one(std::string(name), 0, false);
  display().share_vars = share;
  session().stop_checking = saved_stop;
  return result;
}

void split_attribute(int attribute, int& fore, int& back) {
  int a = attribute & 0x7F;
  back = a / 16;
  fore = a % 16 + ((attribute & 0x80) ? 16 : 0);
}

int check_stop() {
  session_state& s = session();
  if (!s.stop_checking.load()) {
    s.ctrl_x_seen = false;
    return 0;
  }
  if (s.line_type.load() == LINE_PIPE && shared_char(s.node_cfg->CLIENT_KIND) == 'H') return 0;
  bool stop = s.ctrl_x_seen.exchange(false);
  if (!stop) {
    if (s.line_type.load() == LINE_CONSOLE) {
      local_key k;
      if (kbd_peek(k) && k.ch == CTRL_X) stop = kbd_read(k, 0);
    } else if (line_wait_input(0)) {
      char b = 0;
      std::size_t got = 0;
      (void)line_read(&b, 1, got);
      stop = got == 1 && b == CTRL_X;
    }
  }
  if (stop) put_line("\a\r\n * * * STOPPED * * *");
  return stop ? 1 : 0;
}

void reset_stop_flags() {
  session().ctrl_x_seen = false;
  session().space_seen = false;
  session().stop_checking = false;
  display().display_stopped = false;
}

void wire_display() {
  startup_seams().show_file = [](std::string_view name) {
    std::string path = dir_file(config_text(session().node_cfg->DISPLAY_DIR), name);
    return show_file(path) != 0;
  };
  logon_seams().show_file = [](std::string_view path) { return show_file(path) != 0; };
}
