/*
 * Gives the caller a personal notepad of numbered notes, each in a file of its own, with the
 * titles in a separate file. notepad lists the notes, asks for a number and retitles, deletes or
 * edits. An edit loads the note into the message workspace, runs the full-screen editor there and
 * writes the lines back if note_save is still set. Because that workspace is shared with message
 * editing, notepad first makes sure nobody holds it, allocates the lines, and releases them on its
 * single way out.
 */
#include "session/messages/notepad.h"

#include <optional>
#include <vector>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/remap.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/messages/notepad_files.h"
#include "session/messages/workspace.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
std::uint32_t caller() { return static_cast<std::uint32_t>(cfg().CALLER_ID); }
std::string users_dir() { return std::string(config_text(cfg().USERS_DIR)); }

constexpr int LISTING_COLOUR = 15;
constexpr int NUMBER_COLOUR = 14;
constexpr int DATE_COLOUR = 10;
constexpr int TITLE_COLOUR = 11;
constexpr int NOTICE_COLOUR = 12;
constexpr int ERROR_COLOUR = 4;
constexpr int AFTER_ERROR_COLOUR = 3;
// A listing line is padded until the cursor stands in column 79.
constexpr std::size_t LISTING_WIDTH = 78;

// A line of at most MAX characters; NEED_TEXT: an empty line is not taken
// (the mode in force before is restored).
std::string ask(std::uint16_t max, bool need_text) { return read_line_as(max, need_text); }

bool is_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // An empty string is not a number. ask_note relies on this to keep std::stoul from throwing.
  return !s.empty();
}

std::string date_and_time(std::time_t t) {
  platform::DateTime d = platform::local_time(t);
  // March 5, 2024 is shown as 03/05/2024 for format 'U' and as 05.03.2024 for any other; the swap
  // below puts the day first.
  const char* format = to_upper(me().DATEFORMAT) == 'U' ? " %02d/%02d/%04d  %02d:%02d:%02d"
                                                        : " %02d.%02d.%04d  %02d:%02d:%02d";
  int first = d.month, second = d.day;
  if (to_upper(me().DATEFORMAT) != 'U') std::swap(first, second);
  return str_printf(format, first, second, d.year, d.hour, d.minute, d.second);
}

void any_key() {
  char key[2] = {};
  // With need_text off an empty line is enough to go on. The exchange keeps the old setting so
  // that it can be put back.
  bool was = session().need_text.exchange(false);
  get_line(key, 1);
  session().need_text = was;
}

enum class action { open, title, remove };
struct choice {
  action what = action::open;
  unsigned number = 0;
};

// The number prompt until an answer that is a note number, or nothing
// when the caller leaves.
std::optional<choice> ask_note() {
  for (;;) {
    put_string("\r\n");
    set_colour(TITLE_COLOUR, 0);
    if (!find_notes(users_dir(), caller()).empty())
      put_line("Prefix with ! to delete (ie: !5), or with ? to change title (ie: ?5)");
    put_string("NOTE# (0-99) to create/modify (blank quits) => ");
    std::string answer = ask(4, false);
    remove_spaces(answer);
    if (answer.empty()) return std::nullopt;
    choice c;
    // The prefix is taken off before the number is checked: "!5" becomes remove with number 5,
    // while "!" alone or "?x" gets the message about an invalid number.
    if (answer[0] == '?' || answer[0] == '!') {
      c.what = answer[0] == '?' ? action::title : action::remove;
      answer.erase(0, 1);
      if (answer.empty() || answer[0] < '0' || answer[0] > '9') {
        set_colour(NOTICE_COLOUR, 0);
        put_line("\r\n\r\nInvalid Note Number");
        continue;
      }
    }
    // The digit test must come first, since the conversion throws on other text. At most four
    // characters were read, so the value cannot overflow.
    if (!is_digits(answer) || std::stoul(answer) >= NOTE_COUNT) {
      put_char('\a');
      continue;
    }
    c.number = static_cast<unsigned>(std::stoul(answer));
    return c;
  }
}

void delete_note(unsigned n) {
  std::string path = caller_note_path(n);
  std::string text;
  if (file_exists(path)) {
    // os_delete is called on the platform directly, so the path is remapped here first. Only the
    // note's text is deleted; its title is not touched.
    remap_path(path);
    platform::rc_t rc = platform::os_delete(path);
    text = rc == 0 ? str_printf("* * * Note %02u Deleted * * *", n)
                   : str_printf("* * * Error %02u deleting Note %u * * *", rc, n);
  } else {
    text = str_printf("* * * Note %02u not found * * *", n);
  }
  put_string("\r\n\r\n");
  set_colour(NOTICE_COLOUR, 0);
  put_line(text);
}

// Note N into the workspace, or its title asked when it is new.  False
// when the note is too long for the workspace (the caller is told).
bool load_note(unsigned n) {
  workspace_state& w = workspace();
  // Cleared before the open, so a new note starts with no lines left from earlier work.
  w.line_count = 0;
  int h = platform::NO_HANDLE;
  // These flags never create the file. A failed open leads to the title prompt, and the note's
  // file is first written by save_note.
  if (open_file(caller_note_path(n), h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0) {
    set_note_title(static_cast<std::int16_t>(n));
    return true;
  }
  std::vector<std::string> lines;
  // False means the note does not fit in max_lines. Nothing has been copied to the workspace at
  // that point, so the stored note is not overwritten by a shortened one.
  bool whole = read_note_lines(h, w.max_lines, lines);
  (void)close_file(h);
  if (!whole) {
    put_char('\a');
    put_line("\r\n System Error: Insufficient memory to edit note!\r\n");
    return false;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) set_msg_line(i, lines[i]);
  w.line_count = static_cast<std::uint16_t>(lines.size());
  w.editing_text = true;
  return true;
}

void save_note(unsigned n) {
  const workspace_state& w = workspace();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < w.line_count; ++i) lines.emplace_back(msg_line(i));
  std::string path = caller_note_path(n);
  note_write result = write_note_file(path, lines);
  if (result.rc == 0) return;
  set_colour(ERROR_COLOUR, 0);
  put_char('\a');
  if (result.create_failed) {
    put_line(str_printf("\r\nSystem Error %u - Can't save note!\r\n", result.rc));
    put_line("Filename=\"" + path + "\"");
    put_line(str_printf("ErrorCode=%u", result.rc));
  } else {
    // The new text goes to a file of its own first: the note stays whole.
    put_line(str_printf("\r\n Error %u Saving text - note %02u left as it was.\r\n", result.rc, n));
  }
  set_colour(AFTER_ERROR_COLOUR, 0);
}

void edit_note(unsigned n) {
  workspace_state& w = workspace();
  if (!load_note(n)) return;
  // Set before the editor starts and tested after it: an editor that clears it leaves the stored
  // note as it was. Without an editor it is cleared here, so nothing is written.
  w.note_save = true;
  set_colour(NOTICE_COLOUR, 0);
  put_line("\r\n * * * PERSONAL NOTEPAD * * *\r\n");
  log_activity(str_printf("Using NOTEPAD (NOTE # %02u)", n));
  // The banner must be sent before the pause, or the caller would not have that second to read it.
  flush_output();
  platform::sleep_ms(1000);
  // The full-screen editor, whatever the caller's preference: its save
  // ends editing with note_save still set and stores no message.
  if (editor_seams().ansi_editor) editor_seams().ansi_editor();
  else w.note_save = false;
  if (w.note_save) save_note(n);
}

}  // namespace

std::string caller_note_path(unsigned n) { return note_file_path(users_dir(), caller(), n); }
std::string caller_note_titles_path() { return note_titles_path(users_dir(), caller()); }

void notepad() {
  workspace_state& w = workspace();
  // The first test stops the notepad from being opened inside itself, the second from being opened
  // while the session's activity is the editor.
  if (w.in_notepad || shared_byte(cfg().SESSION_ACTIVITY) == ACTIVITY_EDITOR) return;
  // Another activity holds the workspace (an editor about to be chosen):
  // it keeps it.
  if (msg_lines_held()) return;
  // Set only after the workspace is known to be free: the early returns above must leave no state
  // behind.
  w.in_notepad = true;
  alloc_msg_lines();
  for (;;) {
    put_string("\r\n");
    list_notes();
    put_string("\r\n");
    std::optional<choice> c = ask_note();
    if (!c) break;
    w.note_number = static_cast<std::uint16_t>(c->number);
    if (c->what == action::title) {
      set_note_title(static_cast<std::int16_t>(c->number));
      continue;
    }
    if (c->what == action::remove) {
      delete_note(c->number);
      continue;
    }
    // Editing ends the notepad, even when load_note refuses the note, while a title change or a
    // deletion returns to the list.
    edit_note(c->number);
    break;
  }
  // Each way out of the loop passes here, so the flags and the lines are released after a blank
  // answer as well as after an edit.
  w.editing_text = false;
  w.note_save = false;
  free_msg_lines();
  w.in_notepad = false;
}

void list_notes() {
  int titles = platform::NO_HANDLE;
  // The titles file is optional: without it the notes are still listed, with number and date
  // alone.
  bool have_titles = open_file(caller_note_titles_path(), titles,
                               platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                               platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) == 0;
  // A page length of 0 or less: no More prompts.
  const int page = cfg().MORE_ADJUST + me().LINES_PAGE;
  int k = 0;
  for (const note_entry& note : find_notes(users_dir(), caller())) {
    ++k;
    if (k == 1) {
      set_colour(LISTING_COLOUR, 0);
      put_line("The following NOTE numbers were found for you:\r\n");
      put_line("##  Date        Time      Description\r\n");
    }
    // Tested before the note is printed: with a page of 23 the listing pauses ahead of notes 23
    // and 46.
    if (page > 0 && k % page == 0) {
      set_colour(LISTING_COLOUR, 0);
      put_string("- - - More - - - Strike any key...");
      any_key();
      put_string("\r\n");
    }
    std::string number = str_printf("%02u ", note.number);
    std::string when = date_and_time(note.write_time) + "  ";
    std::string title = have_titles ? read_note_title(titles, note.number) : std::string();
    set_colour(NUMBER_COLOUR, 0);
    put_string(number);
    set_colour(DATE_COLOUR, 0);
    put_string(when);
    if (have_titles) {
      set_colour(TITLE_COLOUR, 0);
      put_string(title);
    }
    // Number and date take 3 and 23 characters, so a title of 20 makes 46 and is followed by 32
    // spaces. The comparison keeps the unsigned subtraction from wrapping on a longer line.
    std::size_t shown = number.size() + when.size() + title.size();
    if (shown < LISTING_WIDTH) put_string(std::string(LISTING_WIDTH - shown, ' '));
    put_string("\r\n");
  }
  if (have_titles) (void)close_file(titles);
}

void set_note_title(std::int16_t n) {
  // The number selects the place in the titles file, so one outside 0 to NOTE_COUNT - 1 is dropped
  // before the file is opened.
  if (n < 0 || n >= static_cast<std::int16_t>(NOTE_COUNT)) return;
  int h = platform::NO_HANDLE;
  // Opened before the question, so the caller is not asked for a title that could not be stored.
  if (open_note_titles(caller_note_titles_path(), h) != 0) return;
  put_string(str_printf("\r\nTitle for NotePad %u => ", static_cast<unsigned>(n)));
  std::string title = ask(NOTE_TITLE_SIZE + 1, true);
  (void)write_note_title(h, static_cast<unsigned>(n), title);
  (void)close_file(h);
}
