// The N and Z commands: show, ask, choose, log, assign and compute the
// display variables.
#include "session/display/display_ask.h"

#include <algorithm>
#include <cstring>

#include "common/datafile.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_ask_parts.h"
#include "session/line/input.h"
#include "session/line/output.h"

namespace {

// Runs the text that follows an N or Z argument. number_command and string_command look at its
// first characters: a lone ";" shows the variable, "=" assigns to it, a quoted label logs it, and
// the rest puts a question to the caller. Questions reach the line through ask_answer, and new
// text enters STRING through set_string_value, which keeps it within its slot. The other letters
// are passed on by variable_command. wire_display_ask must have filled the seams before a display
// file can reach this code.
constexpr char BEL = 7;
constexpr std::size_t MAX_STRING = STRING_SIZE - 1;

display_state& d() { return display(); }
bool hotkeys() { return session().online_user->HOTKEYS != 0; }

// The three commands test n here once, from 0 to 99; the helpers below them index STRING and TALLY
// with it unchecked.
bool in_vars(int n) { return n >= 0 && n < DISPLAY_VARS; }

// The input loops end with the display: at the end of the session and at a
// chat request (get_line then answers nothing at once, over and over).
bool input_over() { return session().session_ending.load() || session().chat_request.load(); }

// Input in colour 15, the caller's colour back after it.
struct bright_input {
  // Initialised before the constructor's body runs, so it holds the colour from before the change.
  colour_pair was = session().cur_colour;
  bright_input() { set_colour(15, was.back); }
  ~bright_input() { set_colour(was.fore, was.back); }
  bright_input(const bright_input&) = delete;
  bright_input& operator=(const bright_input&) = delete;
};

// With plain_values set the text is printed in colour 15 and the old colour put back; otherwise it
// takes the current colour. An empty value sends nothing at all.
void show_value(const std::string& text) {
  if (text.empty()) return;
  if (!d().plain_values) {
    put_string(text);
    return;
  }
  colour_pair was = session().cur_colour;
  set_colour(15, was.back);
  put_string(text);
  set_colour(was.fore, was.back);
}

// Each step goes back, overwrites with a blank and goes back again, so three typed characters take
// nine sent ones.
void erase_typed(std::size_t n) {
  std::string erase;
  for (std::size_t i = 0; i < n; ++i) erase += "\b \b";
  put_string(erase);
}

// The text of "N n(...)" and "Z n(...)" without its parentheses and ";".
std::string bare(std::string_view text) {
  // The characters go wherever they stand, inside quotes too: ("a(b)"+Z2) becomes "ab"+Z2.
  std::string out;
  for (char c : text)
    if (c != '(' && c != ')' && c != ';') out += c;
  return out;
}

// The text between the double quote at AT and the next one (or the end).
std::string quoted(std::string_view text, std::size_t at, std::size_t* after = nullptr) {
  // AT must be the index of a quote. For "ab"+Z2 with AT 0 the closing quote is at 3, so AFTER
  // becomes 4, the place of the plus sign.
  std::size_t end = text.find('"', at + 1);
  if (after) *after = end == std::string_view::npos ? text.size() : end + 1;
  return std::string(text.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
}

// A variable reference "N12" / "z3" at AT: its number, or -1.  AFTER is
// where the digits end.
int var_ref(std::string_view text, std::size_t at, char letter, std::size_t* after = nullptr) {
  if (at >= text.size() || to_upper(text[at]) != letter) return -1;
  std::size_t i = at + 1;
  int n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < DISPLAY_VARS) n = n * 10 + (text[i++] - '0');
  if (after) *after = i;
  // A letter without digits gives -1, and so does N100: the loop stops as soon as n reaches 100,
  // so n cannot pass 999 or overflow, however long the digits run.
  return i > at + 1 && n < DISPLAY_VARS ? n : -1;
}

// "12" or "-12" (digits required).
bool number_text(std::string_view text, std::int32_t& value) {
  // Only the first character after an optional minus is tested. A lone "-" is refused, and VALUE
  // then keeps what it had.
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  value = read_signed32(text);
  return true;
}

// ---- N ----

void ask_number(int n, std::int32_t lo, std::int32_t hi) {
  // A range such as 1 to 5 needs one digit, so with hotkeys a single key answers it; 1 to 20
  // allows six characters. If the input ends before a fitting answer, TALLY n stays as it was.
  bool one_digit = lo >= 0 && lo <= 9 && hi >= 0 && hi <= 9;
  std::uint16_t max = one_digit ? (hotkeys() ? 1 : 2) : 6;
  while (!input_over()) {
    std::string a;
    {
      // The inner block ends before the bell and the erasing, so those already run in the caller's
      // own colour.
      bright_input colour;
      a = ask_answer(max, {});
    }
    bool digits = std::all_of(a.begin(), a.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    std::int32_t v = read_signed32(a);
    if (digits && lo <= v && v <= hi) {
      d().TALLY[n] = v;
      return;
    }
    put_char(BEL);
    erase_typed(a.size());
  }
}

// N n=(N a op b) with b a tally or a number.
void compute(int n, std::string_view body) {
  // (N1+5) becomes N1+5: the reference ends at 2, the operator is read there, and the 5 is no N
  // reference and so is taken as a number. Blanks are not skipped, and a malformed part leaves
  // TALLY n alone.
  std::string t = bare(body);
  std::size_t at = 0;
  int a = var_ref(t, 0, 'N', &at);
  if (a < 0 || at >= t.size()) return;
  char op = t[at++];
  std::int32_t y = 0;
  int b = var_ref(t, at, 'N');
  if (b >= 0) y = d().TALLY[b];
  else if (!number_text(std::string_view(t).substr(at), y)) return;
  std::int32_t result = 0;
  if (tally_operation(d().TALLY[a], op, y, result)) d().TALLY[n] = result;
}

void assign_number(int n, std::string_view body) {
  std::int32_t v = 0;
  // A plain number is tried first, then a STRING read as a number, another tally, and last a
  // calculation. A body that fits none of them changes nothing.
  if (number_text(body, v)) {
    d().TALLY[n] = v;
  } else if (int k = var_ref(body, 0, 'Z'); k >= 0) {
    d().TALLY[n] = read_signed32(string_value(k));
  } else if (int j = var_ref(body, 0, 'N'); j >= 0) {
    d().TALLY[n] = d().TALLY[j];
  } else if (!body.empty() && body[0] == '(') {
    compute(n, body);
  }
}

// ---- Z ----

void ask_string(int n, int m) {
  // The cast cannot lose anything, because string_command lets only 1 to 129 through.
  std::uint16_t max = m == 1 ? (hotkeys() ? 1 : 2) : static_cast<std::uint16_t>(m);
  bright_input colour;
  set_string_value(n, ask_answer(max, {}));
}

// The comparison ignores case but the key is stored as typed: with the list YN, "y" is accepted
// and kept as "y". A blank is refused even if the list has one.
void choose(int n, std::string list) {
  upper_string(list);
  answer_options one_key;
  // Lets an empty answer come back to the loop, which meets it with the bell and asks again.
  one_key.accept_empty = true;
  one_key.keep_line = true;
  while (!input_over()) {
    std::string a;
    {
      bright_input colour;
      a = ask_answer(hotkeys() ? 1 : 2, one_key);
    }
    char c = a.empty() ? 0 : to_upper(a[0]);
    if (c != 0 && c != ' ' && list.find(c) != std::string::npos) {
      set_string_value(n, a.substr(0, 1));
      return;
    }
    put_char(BEL);
    erase_typed(a.size());
  }
}

// One side of Z n=(first+second): STRING k or a quoted text.
bool join_part(std::string_view t, std::size_t& at, std::string& out) {
  // On success AT stands just behind the part, where join expects the plus sign or the end.
  if (at < t.size() && t[at] == '"') {
    out = quoted(t, at, &at);
    return true;
  }
  int k = var_ref(t, at, 'Z', &at);
  if (k < 0) return false;
  out = std::string(string_value(k));
  return true;
}

void join(int n, std::string_view body) {
  std::string t = bare(body);
  std::size_t at = 0;
  std::string first, second;
  if (!join_part(t, at, first) || at >= t.size() || t[at++] != '+' || !join_part(t, at, second)) return;
  // At most 128 characters fit here. A longer result is dropped whole, not cut, and STRING n keeps
  // its old text.
  if (first.size() + second.size() < MAX_STRING) set_string_value(n, first + second);
}

// The number is kept to 16 bits, so 70000 arrives as 4464. Without a leading digit nothing is
// captured.
void capture_value(int n, char letter, std::string_view digits) {
  std::uint16_t v = 0;
  std::size_t i = 0;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
    v = static_cast<std::uint16_t>(v * 10 + (digits[i] - '0'));
  if (i == 0) return;
  display_state& s = d();
  // Emptied first, so that text from an earlier capture cannot pass for this value when
  // expand_variable stores nothing.
  s.capture_text[0] = 0;
  s.capture_mode = true;
  expand_variable(letter, static_cast<std::int16_t>(v));
  // Must be switched off again, or later values would go to the buffer and not to the line.
  s.capture_mode = false;
  set_string_value(n, std::string_view(s.capture_text, strnlen(s.capture_text, sizeof s.capture_text)));
}

void assign_string(int n, std::string_view body) {
  if (body.empty()) return;
  char up = to_upper(body[0]);
  if (body[0] == '"') {
    std::string t = quoted(body, 0);
    // A literal over 129 characters is refused here, where set_string_value would have cut it.
    if (t.size() <= MAX_STRING) set_string_value(n, t);
  } else if (up == 'Z' || up == 'N') {
    int k = var_ref(body, 0, up);
    if (k < 0) return;
    // The copy is needed: string_value is a view into STRING k, and for Z1=Z1 the memcpy in
    // set_string_value would have the same bytes as source and target.
    if (up == 'Z') set_string_value(n, std::string(string_value(k)));
    else set_string_value(n, str_printf("%ld", long(d().TALLY[k])));
  } else if (up == 'U' || up == 'O' || up == 'V') {
    capture_value(n, up, body.substr(1));
  } else if (body[0] == '(') {
    join(n, body);
  }
}

// Without an opening quote after the blanks nothing is logged. The callers pass text already
// stripped by bare, so a label loses its parentheses.
void log_label(std::string_view t, int n, bool number) {
  std::size_t at = t.find_first_not_of(' ');
  if (at == std::string_view::npos || t[at] != '"') return;
  std::string label = quoted(t, at);
  if (number) log_number_answer(answer_file_name(), label, n);
  else log_string_answer(answer_file_name(), label, n);
}

}  // namespace

// The view points into the live array, so a later write to STRING n changes what it shows; copy it
// before such a write.
std::string_view string_value(int n) { return {d().STRING[n], strnlen(d().STRING[n], MAX_STRING)}; }

// Text past 129 characters is cut. TEXT must not lie in the same STRING, since memcpy does not
// allow overlap.
void set_string_value(int n, std::string_view text) {
  std::size_t len = std::min(text.size(), MAX_STRING);
  std::memcpy(d().STRING[n], text.data(), len);
  d().STRING[n][len] = 0;
}

std::string ask_answer(std::uint16_t max, answer_options o) {
  session_state& s = session();
  // The session's flags are saved and put back after the read, so one question's options do not
  // reach the next input. An option can only switch its behaviour on; left false, the session's
  // setting stands.
  bool need = s.need_text.load(), nl = s.no_newline.load(), dots = s.echo_dots.load();
  if (o.accept_empty) s.need_text = false;
  if (o.keep_line) s.no_newline = true;
  if (o.dots) s.echo_dots = true;
  char buf[MAX_STRING + 2];
  get_line(buf, std::min<std::uint16_t>(max, MAX_STRING));
  s.need_text = need;
  s.no_newline = nl;
  s.echo_dots = dots;
  return buf;
}

bool tally_operation(std::int32_t x, char op, std::int32_t y, std::int32_t& out) {
  // Two 32-bit operands cannot overflow any of these operations in 64 bits. Division cuts toward
  // zero: -7 / 2 is -3 and -7 % 2 is -1.
  std::int64_t a = x, b = y, r = 0;
  switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/': r = b == 0 ? 0 : a / b; break;
    case '%': r = b == 0 ? 0 : a % b; break;
    case '^': r = a ^ b; break;
    case '|': r = a | b; break;
    case '&': r = a & b; break;
    default: return false;
  }
  // Only the low 32 bits stay: 2147483647 + 1 is stored as -2147483648, and 65536 * 65536 as 0.
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(r)));
  return true;
}

// A text cut off by the end of the file (no ";") does not run.
void number_command(int n, std::string_view text) {
  if (!in_vars(n) || text.empty() || text.back() != ';') return;
  if (text == ";") {
    show_value(str_printf("%ld", long(d().TALLY[n])));
  } else if (text[0] == '=') {
    // Drops the "=" and the closing ";": from "=(N1+5);" the six characters "(N1+5)" remain.
    assign_number(n, text.substr(1, text.size() - 2));
  } else {
    std::string t = bare(text);
    std::size_t comma = t.find(',');
    // The quote is tested before the comma, so a label such as "Age, years: " is logged and not
    // read as a range. "(1,20);" has no quote and asks for 1 to 20.
    if (t.find_first_not_of(' ') != std::string::npos && t[t.find_first_not_of(' ')] == '"')
      log_label(t, n, true);
    else if (comma != std::string::npos)
      ask_number(n, read_signed32(std::string_view(t).substr(0, comma)),
                 read_signed32(std::string_view(t).substr(comma + 1)));
  }
}

void string_command(int n, std::string_view text) {
  if (!in_vars(n) || text.empty() || text.back() != ';') return;
  if (text == ";") {
    show_value(std::string(string_value(n)));
  } else if (text[0] == '=') {
    assign_string(n, text.substr(1, text.size() - 2));
  } else {
    std::string t = bare(text);
    std::size_t at = t.find_first_not_of(' ');
    char first = at == std::string::npos ? 0 : t[at];
    // "(20);" asks for up to 20 characters, "('YN');" for one of two keys, and "(\"Name: \");"
    // logs the value. A length outside 1 to 129 asks nothing.
    if (first >= '0' && first <= '9') {
      std::int32_t m = read_signed32(t);
      if (m >= 1 && m <= static_cast<std::int32_t>(MAX_STRING)) ask_string(n, m);
    } else if (first == '\'') {
      std::size_t end = t.find('\'', at + 1);
      choose(n, t.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    } else if (first == '"') {
      log_label(t, n, false);
    }
  }
  // Comes after the branches, so a value just typed or assigned is translated in place; what was
  // shown or logged above went out before this pass.
  translate_string(d().STRING[n]);
}

// F writes a slot and Q reads it back; their error codes are dropped, so a display file is not
// told of a failure.
void variable_command(char letter, int n) {
  if (!in_vars(n)) return;
  switch (to_upper(letter)) {
    case 'D': check_date(n); break;
    case 'J': date_to_days(n); break;
    case 'Y': days_to_date(n); break;
    case 'M': file_lookup(n); break;
    case 'F': (void)save_var_slot(n, 'W'); break;
    case 'Q': (void)save_var_slot(n, 'R'); break;
    case '$': save_datafile(n); break;
    case '&': load_datafile(n); break;
    default: break;
  }
}

void wire_display_ask() {
  display_seams_t& s = display_seams();
  s.number_command = number_command;
  s.string_command = string_command;
  s.variable_command = variable_command;
  s.load_xcmd_sub = load_xcmd_sub;
}
