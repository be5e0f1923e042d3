// The line editor: the text typed one numbered line after another, up to
// "/EXIT", then a menu of edit commands over the workspace.
#include <cstdio>
#include <string>
#include <utility>

#include "common/caller_text.h"
#include "common/node_config.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/messages/entry.h"
#include "session/messages/entry_parts.h"
#include "session/messages/workspace.h"

using namespace entry_parts;

namespace {

// A typed line is wrapped as soon as it reaches this length, so a wrapped line is stored with at
// most 73 characters.
constexpr std::size_t TYPED_MAX = 74;
constexpr char BS = 8, TAB = 9, LF = 10, CTRL_L = 12, CR = 13, ESC = 27, DEL = 127;

std::string line_number(std::size_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u: ", static_cast<unsigned>(n));
  return text;
}

std::string printf_text(const char* format, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The menu's Go command, which shows the preview, is offered only to users whose DISP_CMDS holds
// at least one letter.
bool may_go() {
  for (char c : field_text(me().DISP_CMDS))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

std::uint16_t count() { return workspace().line_count; }

// The number typed, or -1 for anything that is not one.
long number_of(std::string_view text) {
  if (text.empty()) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    // Once the value has reached 100000, further digits are ignored. A long row of digits thus
    // cannot overflow and still gives a number far above the line count.
    if (n < 100000) n = n * 10 + (c - '0');
  }
  return n;
}

// A line number in 1 to the line count asked with PROMPT: 0 for a blank
// answer; a number outside rings the bell and asks again.
long ask_line(const std::string& prompt) {
  for (;;) {
    put_string(prompt);
    std::string a = answer_line(4);
    put_string("\r\n");
    remove_spaces(a);
    // An ending session counts as a blank answer, otherwise the loop would go on asking. With no
    // lines in the workspace no number fits, and a blank is the only answer that leaves.
    if (a.empty() || session().session_ending.load()) return 0;
    long n = number_of(a);
    if (n >= 1 && n <= count()) return n;
    put_char('\a');
  }
}

// Appends without looking for room. The typing loop calls full() after each store and stops there,
// which keeps the next call within max_lines.
void store_line(std::string_view text) {
  workspace_state& w = workspace();
  set_msg_line(w.line_count, text);
  ++w.line_count;
}

void erase_on_screen(std::size_t n) {
  std::string s;
  // Backspace only moves the cursor, so each character is overwritten with a blank and the cursor
  // moved back once more.
  for (std::size_t i = 0; i < n; ++i) s += "\b \b";
  put_string(s);
}

bool full() {
  if (count() < workspace().max_lines) return false;
  set_colour(12, 0);
  put_char('\a');
  put_line("\r\n Maximum Lines Reached\r\n");
  return true;
}

// Takes its own copy, since the spaces and the case are changed only for the comparison. "/ exit"
// therefore ends the input as well, while a line with other text beside the command does not.
bool ends_input(std::string line) {
  remove_spaces(line);
  upper_string(line);
  return line == "/EXIT" || line == "/EXI" || line == "/EX";
}

void prompt_line(const std::string& carried) {
  set_colour(11, 0);
  put_string(line_number(count() + 1u));
  set_colour(15, 0);
  if (!carried.empty()) put_string(carried);
}

// A typed character the text keeps: other callers read it, so control
// bytes (a NUL among them), 0xFF and the 8-bit control introducers go.
bool kept_in_text(char c) {
  // Where char is signed, a byte above 127 would be negative and fail the comparison with a blank,
  // so it is made unsigned first.
  const auto b = static_cast<unsigned char>(c);
  return b >= ' ' && caller_text_byte_kept(b);
}

// Typing from the line LINE (already on the screen after its prompt)
// until the menu follows.  False when the session ends.
bool type_lines(std::string line) {
  bool escaped = false;   // ESC typed: a "[" after it starts a cursor sequence
  bool skipping = false;  // inside an ANSI cursor sequence
  for (;;) {
    int key = read_key();
    if (key < 0) return false;
    if (key & KEY_EXTENDED) continue;
    char c = static_cast<char>(key);
    // Cursor keys sent as ESC [ A, for example, must not leave "[A" in the text: everything after
    // the bracket is dropped up to and including the letter.
    if (skipping) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) skipping = false;
      continue;
    }
    if (c == ESC) {
      escaped = true;
      continue;
    }
    // The exchange clears the flag with whatever key comes next, so only a "[" directly after ESC
    // starts a sequence. Any other key is handled as if ESC had not been typed.
    if (std::exchange(escaped, false) && c == '[') {
      skipping = true;
      continue;
    }
    if (c == CR) {
      if (line.empty()) {
        if (me().END_NULL_LINE) return true;
        // An empty line is kept as one blank; continue_typing turns it back into an empty one.
        // Users with END_NULL_LINE leave for the menu here instead.
        line = " ";
      }
      // Tested only when ENTER is pressed, and before the line is stored, so the command itself
      // never becomes part of the text.
      if (ends_input(line)) {
        put_string("\r\n");
        return true;
      }
      store_line(line);
      line.clear();
      put_string("\r\n");
      if (full()) return true;
      prompt_line("");
      continue;
    }
    if (c == BS || c == DEL) {
      // Erasing stops at the start of the current line; lines already stored are changed through
      // the menu.
      if (!line.empty()) {
        line.pop_back();
        put_string("\b \b");
      }
      continue;
    }
    if (c == CTRL_L || c == LF) continue;
    if (c == TAB) {
      if (line.size() < MSG_TYPED_MAX) {
        // Goes to the next multiple of 8: from length 5 three blanks are added, from length 8
        // eight. Blanks are stored in place of the tab, and wrapping waits for the next ordinary
        // character.
        std::size_t to = (line.size() / 8 + 1) * 8;
        std::string blanks(to - line.size(), ' ');
        line += blanks;
        put_string(blanks);
      }
      continue;
    }
    if (!kept_in_text(c)) continue;
    put_char(c);
    line.push_back(c);
    if (line.size() < TYPED_MAX) continue;
    std::string carried;
    // Wraps at the last blank, which is dropped. With 74 characters and the blank at index 70, the
    // line keeps 70, three are carried over, and four are erased from the screen.
    std::size_t blank = line.rfind(' ');
    if (blank != std::string::npos) {
      carried = line.substr(blank + 1);
      erase_on_screen(line.size() - blank);
      line.resize(blank);
    } else {
      // Without a blank only the last character moves on: 73 stay on the line and one starts the
      // next.
      carried = line.substr(TYPED_MAX - 1);
      erase_on_screen(carried.size());
      line.resize(TYPED_MAX - 1);
    }
    store_line(line);
    put_string("\r\n");
    if (full()) return true;
    // The carried part becomes the new input line and prompt_line shows it again, so that screen
    // and input agree and backspace can still reach it.
    line = carried;
    prompt_line(line);
  }
}

// ---- the edit commands ----

void type_text() {
  // Starts the page count afresh, so that the first More prompt does not come early because of
  // lines shown before the listing.
  session().more_count = 0;
  bool nonstop = false;
  for (std::size_t i = 0; i < count(); ++i) {
    set_colour(15, 0);
    put_string(line_number(i + 1));
    set_colour(11, 0);
    put_line(msg_line(i));
    if (nonstop) continue;
    char k = more_prompt();
    if (k == 's') {
      put_string("\r\n");
      break;
    }
    if (k == 'n') nonstop = true;
  }
  set_colour(10, 0);
}

void remove_lines(long first, long last) {
  workspace_state& w = workspace();
  const std::size_t gone = static_cast<std::size_t>(last - first + 1);
  for (std::size_t i = static_cast<std::size_t>(first - 1); i < MSG_MAX_LINES; ++i)
    set_msg_line(i, i + gone < MSG_MAX_LINES ? msg_line(i + gone) : std::string_view());
  w.line_count = static_cast<std::uint16_t>(w.line_count - gone);
}

void delete_lines() {
  for (;;) {
    put_line(printf_text("Range is 1 to %d", int(count())));
    put_string("First Line to Delete (blank quits) => ");
    std::string a = answer_line(4);
    put_string("\r\n");
    remove_spaces(a);
    if (a.empty() || session().session_ending.load()) return;
    long first = number_of(a);
    if (first < 1 || first > count()) {
      put_char('\a');
      continue;
    }
    long last = first;
    for (;;) {
      put_string("Last Line to Delete (blank only deletes First Line # entered) => ");
      std::string b = answer_line(4);
      put_string("\r\n");
      remove_spaces(b);
      if (b.empty() || session().session_ending.load()) break;
      last = number_of(b);
      if (last >= 1 && last <= count()) break;
      put_char('\a');
    }
    if (last < first) std::swap(first, last);
    remove_lines(first, last);
    if (first == last) put_line(printf_text("Line %d has been deleted.", int(first)));
    else put_line(printf_text("Lines %d to %d have been deleted.", int(first), int(last)));
    return;
  }
}

void insert_line() {
  workspace_state& w = workspace();
  if (count() >= MSG_MAX_LINES - 1) {
    put_char('\a');
    put_line(printf_text("Sorry, Maximum of %d lines has been reached!", int(MSG_MAX_LINES)));
    return;
  }
  long before = ask_line(printf_text("Insert a line before which line #? (1 to %d, blank quits) => ", int(count())));
  if (before == 0) return;
  put_line(printf_text("Enter line to be inserted before line %d below:", int(before)));
  std::string text = answer_line(TYPED_MAX);
  put_string("\r\n");
  if (text.empty()) text = " ";
  for (std::size_t i = count(); i >= static_cast<std::size_t>(before); --i) set_msg_line(i, msg_line(i - 1));
  set_msg_line(static_cast<std::size_t>(before - 1), text);
  ++w.line_count;
}

void edit_line() {
  for (;;) {
    long n = ask_line(printf_text("Edit which line (1-%d, blank quits) => ", int(count())));
    if (n == 0) return;
    const std::size_t i = static_cast<std::size_t>(n - 1);
    set_colour(13, 0);
    put_line(msg_line(i));
    put_string("\r\n Is this the line you wish to change? (Y/N) => ");
    if (get_key() != 'Y') return;
    put_line("This is Case-Sensitive. Lower and Uppercase Characters must match exactly!");
    put_string("Enter Old Text => ");
    std::string old_text = command_line(60);
    put_string("Enter New Text => ");
    std::string new_text = answer_line(60);
    put_string("\r\n");
    std::string line(msg_line(i));
    // The new length is worked out before the old text is looked for. The minimum keeps the
    // unsigned subtraction from wrapping when the old text is longer than the line. From 70
    // characters, replacing 4 by 10 gives 76 and is accepted; 11 would give 77.
    if (line.size() - std::min(line.size(), old_text.size()) + new_text.size() > 76) {
      set_colour(12, 0);
      put_char('\a');
      put_line("Replacement would result in exceeding maximum line length!");
      continue;
    }
    // find returns 0 for an empty string, so an empty old text is ruled out separately; it would
    // otherwise put the new text at the front. Only the first match is replaced, and without one
    // the line is shown unchanged.
    if (std::size_t at = line.find(old_text); !old_text.empty() && at != std::string::npos) {
      line.replace(at, old_text.size(), new_text);
      set_msg_line(i, line);
    }
    set_colour(13, 0);
    put_line(msg_line(i));
    return;
  }
}

void replace_line() {
  for (;;) {
    long n = ask_line(printf_text("Replace which line (1-%d, blank quits) => ", int(count())));
    if (n == 0) return;
    const std::size_t i = static_cast<std::size_t>(n - 1);
    set_colour(13, 0);
    put_line(msg_line(i));
    put_string("\r\n Is this the line you wish to replace? (Y/N) => ");
    // Any key but Y asks for another line number here, whereas edit_line goes back to the menu.
    if (get_key() != 'Y') continue;
    put_line("\r\n Enter Replacement line below:");
    set_msg_line(i, command_line(TYPED_MAX));
    return;
  }
}

void show_menu(bool go) {
  set_colour(10, 0);
  put_string("\r\n");
  put_line("Edit Commands: [S]ave, [T]ype, [D]elete, [I]nsert, [C]ontinue,");
  put_string(std::string("               [A]bort, [E]dit line, [R]eplace line") + (go ? ", [G]o" : ""));
  put_string("\r\n");
}

// What edit_menu does after a command: show the menu and ask, ask without showing it, go back to
// typing, or leave the editor.
enum class after { menu, prompt, typing, end };

// A save that fails also leaves the editor, unless a comment is required; then the user is sent
// back to typing until there is something to store.
after save() {
  if (store_msg() == 1) {
    note_editor_saved(true);
    return after::end;
  }
  note_editor_saved(false);
  if (!workspace().forced_comment) return after::end;
  put_line("Sorry, Explanation is Required - Please Explain!");
  return after::typing;
}

// A required comment cannot be abandoned. The refusal returns prompt, so the menu is not listed
// again below it.
after abandon() {
  if (workspace().forced_comment) {
    set_colour(12, 0);
    put_char('\a');
    put_line("\r\n You CANNOT abort a Security error message!\r\n");
    return after::prompt;
  }
  put_string("Abort? Are you sure (Y/N) => ");
  return get_key() == 'Y' ? after::end : after::menu;
}

after command(char k, bool go) {
  switch (k) {
    case 'S': return save();
    case 'T': type_text(); return after::menu;
    case 'D': delete_lines(); return after::menu;
    case 'I': insert_line(); return after::menu;
    case 'C': return after::typing;
    case 'A': return abandon();
    case 'E': edit_line(); return after::menu;
    case 'R': replace_line(); return after::menu;
    case 'G':
      // Without the right to it, Go is treated like an unknown letter: the bell rings and the
      // prompt comes again.
      if (!go) break;
      (void)preview_msg();
      return after::menu;
    default: break;
  }
  put_char('\a');
  return after::prompt;
}

// Back to typing at the end of the text: its last line taken back into
// the input.
bool continue_typing() {
  workspace_state& w = workspace();
  std::string line;
  if (w.line_count > 0) {
    // The last line leaves the workspace while it is being typed on, so ENTER stores it back in
    // the same place instead of adding it twice. This also makes room for it when the text was
    // full.
    --w.line_count;
    line = std::string(msg_line(w.line_count));
    set_msg_line(w.line_count, "");
    if (line == " ") line.clear();
  }
  put_string("\r\n");
  prompt_line(line);
  return type_lines(line);
}

void edit_menu() {
  const bool go = may_go();
  bool menu_due = true;
  for (;;) {
    // Looked at in every round, because a command may have ended the session and the prompt would
    // otherwise come round again.
    if (session().session_ending.load()) return;
    if (menu_due) show_menu(go);
    set_colour(10, 0);
    put_string(std::string("Select (S,T,D,I,C,A,E,R") + (go ? ",G" : "") + ") => ");
    set_colour(15, 0);
    std::string a = command_line(yes_no_len());
    put_line("\r\n");
    set_colour(14, 0);
    if (!is_blank(a)) remove_spaces(a);
    // Only the first character counts, after leading spaces are gone. An empty or blank answer
    // becomes a space, which command() turns down with the bell.
    char k = a.empty() ? ' ' : to_upper(a[0]);
    switch (command(k, go)) {
      case after::end: return;
      case after::prompt: menu_due = false; continue;
      case after::menu: menu_due = true; continue;
      case after::typing:
        // False means the session ended while typing, so the menu is not shown again. After normal
        // typing it is listed in full.
        if (!continue_typing()) return;
        menu_due = true;
        continue;
    }
  }
}

}  // namespace

void line_editor() {
  workspace_state& w = workspace();
  // Cleared at the start, so that a true value afterwards comes from a message stored in this run
  // of the editor.
  w.msg_saved = false;
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_EDITOR);
  // Typed characters are echoed one by one, so output is not held back while the editor runs. The
  // earlier setting is kept and put back at the end.
  const bool unbuffered = session().unbuffered_output.exchange(true);
  bool typing_done = true;
  if (w.editing_text) {
    type_text();
  } else {
    // Only the count is set to 0; lines are written over as the new text is typed. An edited text
    // skips this and goes from its listing straight to the menu.
    w.line_count = 0;
    set_colour(14, 0);
    put_line("\r\n** Enter \"/EXIT\" (without quotes) on a line by itself to end message entry **");
    if (me().END_NULL_LINE) put_line("** Your profile also allows you to end the message with a null line **");
    put_line(printf_text("   Enter Message Below (Maximum %d lines):\r\n", int(MSG_MAX_LINES)));
    log_activity("Entering Message (line editor)");
    prompt_line("");
    typing_done = type_lines("");
  }
  // When the session ended during typing the menu is passed over, but the two settings below are
  // still put back.
  if (typing_done) edit_menu();
  session().unbuffered_output = unbuffered;
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_MENUS);
}
