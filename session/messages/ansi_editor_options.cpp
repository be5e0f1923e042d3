// The full-screen editor's options (ESC ESC): the message's header, the
// message replied to shown again or reread with lines marked for quoting,
// and the notepad (a note reread for quoting, or the text copied to one).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/caller_text.h"
#include "common/msg_text.h"
#include "common/text.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"
#include "session/messages/ansi_editor_run.h"
#include "session/messages/messages.h"
#include "session/messages/notepad_files.h"
#include "session/messages/workspace.h"

namespace {

// The options work over a screen that also holds the window's text, so editor_options stores the
// window in the workspace first and the steps that wipe the screen draw it again from there. Two
// scope guards lend the original's record and its message base to a step and give them back at the
// end of the scope. Rereading an original or a note fills the shared quotes table, whose marks
// stay behind for the editor after the menu closes. Copying to a note reads the workspace, not the
// screen.
constexpr int ORIGINAL = -1;  // reread the message replied to, not a note
constexpr std::size_t READ_CHUNK = 100;

bool is_reply() { return messages().cur_msg.ISREPLY != 0; }

// The message replied to (kept aside by the reader) in cur_msg for the
// time of its display; cur_msg itself comes back at the end.
class original_in_cur_msg {
 public:
  // The constructor and the destructor make the same swap, so a second guard inside the first
  // would undo it and put the caller's own message back in place.
  original_in_cur_msg() { std::swap(messages().cur_msg, messages().spare_msg); }
  ~original_in_cur_msg() { std::swap(messages().cur_msg, messages().spare_msg); }
  original_in_cur_msg(const original_in_cur_msg&) = delete;
  original_in_cur_msg& operator=(const original_in_cur_msg&) = delete;
};

// The text of cur_msg is in its own base's text directory: that base is
// current for the time of the reading.
class msg_base_of_cur_msg {
 public:
  // The base to return to is noted even when no switch is needed. cur_msg is read here, so the
  // original must already have been swapped in.
  msg_base_of_cur_msg() : was_(session().cur_msgbase.load()) {
    if (messages().cur_msg.MSGBASE != was_) use_msgbase(messages().cur_msg.MSGBASE);
  }
  ~msg_base_of_cur_msg() {
    if (session().cur_msgbase.load() != was_) use_msgbase(was_);
  }
  msg_base_of_cur_msg(const msg_base_of_cur_msg&) = delete;
  msg_base_of_cur_msg& operator=(const msg_base_of_cur_msg&) = delete;

 private:
  std::uint8_t was_;
};

// The directory is that of the current base, so for an original this is called while
// msg_base_of_cur_msg is alive.
std::string cur_msg_text_path() {
  const msg_rec& m = messages().cur_msg;
  return msg_text_path(bases().msg_text_dir, m.CONF, field_text(m.FILENAME));
}

std::string note_path(unsigned note) {
  std::uint32_t id = static_cast<std::uint32_t>(session().node_cfg->CALLER_ID);
  return note_file_path(config_text(session().node_cfg->USERS_DIR), id, note);
}

void show_header() {
  if (ansi_editor_seams().show_msg_header) ansi_editor_seams().show_msg_header();
}

// The lines of a text as the reread takes them: each read as at most 100
// characters (a longer line gives several), cut at its end and at ^Z.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    std::size_t cut = line.find_first_of("\r\x1a");
    bool eof = cut != std::string::npos && line[cut] == '\x1a';
    if (cut != std::string::npos) line.resize(cut);
    // A line of 230 characters gives entries of 100, 100 and 30. The body runs once even for an
    // empty line, so blank lines keep their place and their number.
    do {
      out.push_back(line.substr(0, READ_CHUNK));
      line.erase(0, std::min(line.size(), READ_CHUNK));
    } while (!line.empty());
    if (eof) break;
  }
  return out;
}

}  // namespace

void editor_run::editor_options() {
  if (workspace().in_notepad) return;
  // Marks last only until the options are opened again.
  quotes.clear();
  session().unbuffered_output = true;
  int row = 0, col = 0;
  // The place is noted before the menu moves the cursor, so that Q can put it back.
  cursor(row, col);
  messages().cur_msg.TIMESREAD = 0;
  // This must come before anything is drawn: typed text not yet stored exists only on the screen
  // and would be lost under the menu.
  store_window();
  show_options_menu();
  for (;;) {
    if (ended) return;
    put_string("\r\033[K");
    put_string("Choice => ");
    std::string a = ask_short(true);
    put_string("\r\n");
    if (!a.empty() && a[0] == ' ') a.erase(0, 1);
    char choice = a.empty() ? 0 : to_upper(a[0]);
    // Without an original the menu shows the notepad as 2, so that answer is turned into 4; the
    // numbering here and in show_options_menu must agree.
    if (choice == '2' && !is_reply()) choice = '4';
    switch (choice) {
      case '1':
        options_header();
        break;
      case '2':
        replay_original();
        break;
      case '3':
        if (!is_reply()) {
          put_char('\a');
          continue;
        }
        reread_with_marking(ORIGINAL);
        break;
      case '4':
        notepad_facilities();
        break;
      case 'Q':
        // Drawing moves the cursor, so it is placed only afterwards.
        redraw_all();
        goto_xy(row, col);
        return;
      default:
        put_char('\a');
        continue;
    }
    show_options_menu();
  }
}

void editor_run::show_options_menu() {
  clear_top_rows();
  set_colour(11, 0);
  put_line("1) Show message header");
  if (is_reply()) {
    put_line("2) RePlay Original Message");
    put_line("3) ReRead Original Message w/ Marking Facilities");
    put_line("4) NotePad Facilities");
  } else {
    put_line("2) NotePad Facilities");
  }
  put_line("Q) Quit - return to message entry");
  put_string("\r\n");
}

void editor_run::options_header() {
  clear_top_rows();
  show_header();
  messages().cur_msg.TIMESREAD = 0;
  (void)press_enter();
}

void editor_run::replay_original() {
  put_string("\033[2J\033[1;1H");
  {
    // The order matters: the base guard reads MSGBASE from the swapped record. They end in
    // reverse, the base first and then the record.
    original_in_cur_msg original;
    msg_base_of_cur_msg base;
    show_header();
    set_colour(11, 0);
    display_state& d = display();
    // The display takes the sender and the command character from the original's record, so these
    // are set while the swap lasts, and the mode is switched off once the text is shown.
    d.message_mode = true;
    d.msg_cmd_char = messages().cur_msg.MSGXCMD;
    d.msg_from = messages().cur_msg.FROM;
    d.msg_from_sernum = messages().cur_msg.FROM_PSERNUM;
    (void)show_file(cur_msg_text_path());
    d.message_mode = false;
    session().unbuffered_output = true;
    (void)press_enter();
  }
  clear_top_rows();
  redraw_window();
}

// Expects the original to be in cur_msg already. The whole text is in memory on return, so the
// base can change back at once.
bool editor_run::open_original_text(std::string& text, bool& found) {
  msg_base_of_cur_msg base;
  found = read_msg_text(cur_msg_text_path(), msg_text_key(), text) == platform::NO_ERROR;
  return found;
}

void editor_run::reread_with_marking(int note) {
  std::string text;
  bool found = false;
  {
    // Empty for a note, so no swap takes place. For an original the swap ends with this block, on
    // the early return too.
    std::optional<original_in_cur_msg> original;
    if (note == ORIGINAL) {
      original.emplace();
      (void)open_original_text(text, found);
    } else {
      found = read_msg_text(note_path(static_cast<unsigned>(note)), msg_text_key(), text) == platform::NO_ERROR;
    }
    // A missing text leaves before the table is cleared, so marks made earlier in the same visit
    // to the options stay.
    if (!found) {
      put_line(note == ORIGINAL ? "\aOriginal Message not found!" : "\aNote not found!");
      platform::sleep_ms(1000);
      return;
    }
    put_string("\033[2J\033[1;1H");
    if (note == ORIGINAL) show_header();
  }
  set_colour(11, 0);
  // The original is another caller's text: shown and quoted only as such.
  std::vector<std::string> all = text_lines(shown_caller_text(text));
  int page = session().node_cfg->MORE_ADJUST + session().online_user->LINES_PAGE;
  if (page < 1) page = 1;
  // Old marks would otherwise fall on lines of the new text.
  quotes.clear();
  for (std::size_t n = 1; n <= all.size(); ++n) {
    if (n > quotes.text.size()) {
      // The table holds 150 lines; the rest is neither shown nor kept.
      put_char('\a');
      break;
    }
    std::string line = all[n - 1].substr(0, ED_MARKED_MAX);
    quotes.text[n - 1] = line;
    quotes.kept = static_cast<std::uint16_t>(n);
    // The number takes 5 columns and the text at most 74, so a row ends at column 79 and does not
    // wrap.
    put_line(str_printf("%03u: ", unsigned(n)) + line);
    if (n % static_cast<std::size_t>(page) != 0) continue;
    set_colour(12, 0);
    put_string(" - - - MORE - - - press any key");
    (void)key();
    if (ended) return;
    set_colour(11, 0);
    put_string("\r\033[K");
  }
  set_colour(13, 0);
  if (quotes.kept == 0) {
    put_line(note == ORIGINAL ? "Empty Message!" : "Empty Note!");
    put_string("Press any key...");
  } else {
    put_string("End of Message. Press M to MARK lines, any other key to continue...");
  }
  std::string a = ask_short(false);
  if (!a.empty() && a[0] == ' ') a.erase(0, 1);
  if (quotes.kept != 0 && !a.empty() && to_upper(a[0]) == 'M') {
    put_string("\r\n");
    for (;;) {
      put_string("Enter Lines to Mark as XXX,YYY => ");
      std::string range = ask(8, true);
      put_string("\r\n");
      remove_spaces(range);
      if (range.empty() || ended) break;
      std::size_t comma = range.find(',');
      long first = std::strtol(range.c_str(), nullptr, 10);
      long last = comma == std::string::npos ? first : std::strtol(range.c_str() + comma + 1, nullptr, 10);
      // With 20 lines kept, "12,5" marks 5 to 12, "30,5" shows the range and asks again, and
      // "5,30" leaves with nothing marked. One reread takes one range at most.
      int r = mark_lines(quotes, first, last);
      if (r < 0) {
        put_line(str_printf("\a Range is 1 to %u", unsigned(quotes.kept)));
        continue;
      }
      if (r > 0) {
        put_string("\r\n");
        set_colour(14, 0);
        put_string("Use");
        set_colour(12, 0);
        put_string(" <Ctrl-V> ");
        set_colour(14, 0);
        put_line("to bring in Marked Lines");
        set_colour(11, 0);
        (void)press_enter();
      }
      break;
    }
  }
  clear_top_rows();
  redraw_window();
}

void editor_run::notepad_facilities() {
  for (;;) {
    if (ended) return;
    put_string("\r\033[K");
    put_string("C)opy msg text to Notepad, R)ead/mark from Notepad, ?=list notes (C,R,?) => ");
    std::string a = ask_short(false);
    put_string("\r\033[K");
    remove_spaces(a);
    upper_string(a);
    // An empty answer is the way back to the options menu; unknown letters ask again.
    if (a.empty()) return;
    if (a == "?") {
      if (ansi_editor_seams().list_notes) ansi_editor_seams().list_notes();
      continue;
    }
    if (a[0] != 'C' && a[0] != 'R') continue;
    put_string("NotePad Number (0-99) =>    \b\b\b");
    std::string number = ask(4, false);
    put_string("\r\033[K");
    remove_spaces(number);
    // The digit is checked first because strtol gives 0 for text that is no number, which would
    // choose note 0.
    if (number.empty() || number[0] < '0' || number[0] > '9') continue;
    long n = std::strtol(number.c_str(), nullptr, 10);
    if (n < 0 || n > 99) {
      put_char('\a');
      continue;
    }
    if (a[0] == 'C') {
      copy_to_note(static_cast<unsigned>(n));
      return;
    }
    reread_with_marking(static_cast<int>(n));
    return;
  }
}

void editor_run::copy_to_note(unsigned note) {
  // The text goes to a temporary file renamed over the note, so a failed
  // copy leaves the note as it was; its title is asked once it is there.
  std::vector<std::string> text;
  // The lines are up to date because editor_options stored the window on entry.
  for (std::uint16_t i = 0; i < workspace().line_count; ++i) text.emplace_back(msg_line(i));
  note_write w = write_note_file(note_path(note), text);
  if (w.rc != platform::NO_ERROR) {
    put_string(str_printf("\a Error %u opening NotePad %02u -- Strike any key...", unsigned(w.rc), note));
    (void)key();
    put_string("\r\033[K");
    // The caller returns right after this function, so the question is asked again from here;
    // leaving it then goes back to the options menu.
    notepad_facilities();
    return;
  }
  if (ansi_editor_seams().set_note_title) ansi_editor_seams().set_note_title(note);
  put_string("\r\033[K");
}
