/*
 * Lists file records area by area, on the caller's screen or into a file when files().list_to_file
 * is set. file_list asks for the letters and the direction, list_areas takes the letters in turn,
 * and list_area walks the records for each, filtering with listed_for and printing with
 * show_list_entry. The list_out functions pick the destination, so most printing code need not
 * know it. Paging rests on session().more_count, which list_more_prompt raises once per line,
 * while a list_more object carries the caller's choice of nonstop or stop from area to area. The
 * text search and the new-files scan use the same helpers.
 */
#include "session/files/listing.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/dates.h"
#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/thread.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/files/files.h"
#include "session/files/marked.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/line/snoop.h"
#include "session/menus/bases.h"
#include "session/menus/menu.h"

namespace {

constexpr std::uint16_t AREA_ANSWER = 26;
// Width the figures are padded to, so that the record numbers after them line up.
constexpr std::size_t FIGURES_WIDTH = 42;
constexpr std::uint32_t DOT_EVERY = 100;
constexpr char SPACE = ' ';

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
bool to_file() { return files().list_to_file; }

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// The answer's letters cut to what may be listed; EMPTY when a single
// letter was refused.
bool areas_from_answer(std::string& typed) {
  // A '*' or '+' anywhere in the answer stands for the whole list, whatever else was typed.
  if (typed.find('*') != std::string::npos || typed.find('+') != std::string::npos) {
    typed = list_letters();
    return true;
  }
  upper_string(typed);
  const std::string allowed = list_letters();
  // A lone refused letter gets a message and false, which makes file_list ask again. In a longer
  // answer refused letters drop out silently: with E and L allowed, "EHL" becomes "EL". Repeated
  // letters stay and are listed again.
  if (typed.size() == 1 && allowed.find(typed[0]) == std::string::npos) {
    set_colour(4, 0);
    put_line(std::string("Sorry, you are not authorized to list area '") + typed[0] + "'");
    return false;
  }
  std::string kept;
  for (char c : typed)
    if (is_letter(c) && allowed.find(c) != std::string::npos) kept += c;
  typed = kept;
  return true;
}

bool list_backwards() {
  const char pref = to_upper(char(me().FILELIST_PREF));
  if (pref == 'R') return true;
  if (pref == 'C') return false;
  // The hint is given just to callers whose level reaches the menu item it names.
  if (me().LEVEL >= std::uint16_t(cfg().MAINMENU_LVL[OPT_PARMS])) {
    put_line("\a\r\nNOTE: You can avoid the following prompt by selecting a default");
    put_line(str_printf("      listing preference from the Main Menu's \"%c\" selection, item 24\r\n",
                        cfg().MAINMENU_KEY[OPT_PARMS]));
  }
  put_string("List Backwards (newest first)? (Y/N) => ");
  return get_key() == 'Y';
}

// A display file paged together with the listing.
void show_paged(std::string_view name) {
  display_state& d = display();
  // The page count is lent to the display file and taken back on a nonzero result, so the lines of
  // both share one page. The flag is cleared afterwards, so a later display file does not pick up
  // this count.
  d.carry_count = session().more_count.load();
  d.carry_count_in = true;
  if (show_file(dir_file(config_text(cfg().DISPLAY_DIR), name)) != 0)
    session().more_count = d.carry_count;
  d.carry_count_in = false;
}

bool before_since(const file_rec& r) {
  const files_state& f = files();
  std::string_view date = field_text(r.DATE);
  // A date too short to read does not count as older, so the record stays in the list.
  if (date.size() < 10) return false;
  int m = std::atoi(std::string(date.substr(0, 2)).c_str());
  int d = std::atoi(std::string(date.substr(3, 2)).c_str());
  int y = std::atoi(std::string(date.substr(6, 4)).c_str());
  // The first part that differs decides: with a limit of 03/01/2026, 12/31/2025 is older by its
  // year although its month is later.
  if (y != f.since_year) return y < f.since_year;
  if (m != f.since_month) return m < f.since_month;
  return d < f.since_day;
}

}  // namespace

// Both forms give three lines, the last blank. The file form has no paging and returns true; the
// screen form counts each line and returns false as soon as the caller stops.
bool show_list_entry(const file_rec& r, std::uint32_t pos, list_more& more) {
  if (to_file()) {
    std::string text = mark_and_date(r) + name_column(r) + str_printf("%8lu", static_cast<unsigned long>(r.SIZE));
    if (!field_text(r.EXPDATE).empty()) text += " - EXPIRES: " + date_to_user(field_text(r.EXPDATE), me().DATEFORMAT);
    if (r.PRIVATE) text += " (PW)";
    list_out_line(text);
    list_out_line(field_text(r.BRIEF));
    list_out_line("");
    return true;
  }
  list_out_colour(11, 0);
  list_out_text(mark_and_date(r));
  list_out_colour(14, 0);
  list_out_text(name_column(r));
  list_out_colour(11, 0);
  list_out_text(entry_figures(r, pos, me().DATEFORMAT, cfg().SHOW_DLS != 0));
  if (r.PRIVATE) {
    list_out_colour(12, 0);
    list_out_text(" (PW)");
  }
  list_out_line("");
  if (!more.line()) return false;
  list_out_colour(10, 0);
  list_out_line(field_text(r.BRIEF));
  if (!more.line()) return false;
  list_out_line("");
  return more.line();
}

namespace {

// The records of one area; false when the caller ended the listing.
bool list_area(char letter, bool backwards, list_more& more) {
  const list_viewer v = caller_viewer(letter);
  std::uint32_t scanned = 0;
  bool going = true;
  for_each_file_record(backwards, [&](const file_rec& r, std::uint32_t pos) {
    // The assignment inside the return keeps the reason for the end: for_each_file_record sees
    // false and stops, and GOING tells list_areas not to start the next area.
    if (!to_file() && (list_stop_check() || check_stop())) return going = false;
    if (session().session_ending.load()) return going = false;
    // Counts records walked, not records listed, so the dots go on through long stretches that
    // match nothing. The flush sends each dot without waiting for a line end.
    if (to_file() && ++scanned % DOT_EVERY == 0) {
      put_string(".");
      flush_output();
    }
    if (!listed_for(r, v)) return true;
    files().cur_file = r;
    files().cur_file_pos = pos;
    // Expired records are purged in rje_area alone; elsewhere they are just left out. The current
    // record has to be set before either call.
    if (letter == v.rje_area) {
      if (purge_if_expired()) return true;
    } else if (file_expired()) {
      return true;
    }
    // The date limit applies to lists written to a file, not to the screen.
    if (to_file() && files().list_since && before_since(r)) return true;
    return going = show_list_entry(r, pos, more);
  });
  return going;
}

void area_header(char letter, list_more& more) {
  list_out_colour(15, 0);
  list_out_text(std::string(" - - - - [") + letter + "] " + area_name(letter) + " - - - -");
  list_out_line("");
  list_out_colour(14, 0);
  // The function returns nothing, so list_areas learns of a stop here from more.stopped.
  if (!more.line()) return;
  list_out_line("");
  (void)more.line();
}

std::string fdir_name(char letter) {
  const unsigned base = session().cur_filebase.load();
  // Base 0 and letter A give FDIR_A; base 12 gives FDIRA012.
  return base == 0 ? str_printf("FDIR_%c", letter) : str_printf("FDIR%c%03u", letter, base);
}

// The areas of LETTERS listed; the count listed.
int list_areas(const std::string& letters, bool backwards) {
  list_more more;
  // A list to a file must not halt at a More prompt, and nonstop makes line() return before it
  // counts.
  more.nonstop = to_file();
  int listed = 0;
  for (char letter : letters) {
    // Counted before anything is shown, so an area the caller stops partway is included.
    ++listed;
    area_header(letter, more);
    if (more.stopped) break;
    if (!to_file()) {
      show_paged(fdir_name(letter));
      // Switched on after the area's display file; until then list_stop_check discards a pressed
      // space. file_list switches both flags off again at the end.
      files().list_stop_enabled = true;
      session().stop_checking = true;
    }
    if (!list_area(letter, backwards, more)) break;
  }
  return listed;
}

}  // namespace

// Nonstop and stopped both last as long as the object. Any other answer leaves them unset, and the
// next line is counted as usual.
bool list_more::line() {
  if (nonstop) return true;
  char c = list_more_prompt();
  if (c == 'n') nonstop = true;
  if (c == 's') {
    put_string("\r\n");
    stopped = true;
  }
  return !stopped;
}

std::string list_letters() {
  std::string out;
  for (char c : bases().file_list_areas)
    if (c != 0 && c != SPACE) out += to_upper(c);
  return out;
}

// The letter test guards the index, so a character outside A to Z gives an empty name.
std::string area_name(char letter) { return is_letter(letter) ? bases().area_names[letter - 'A'] : std::string(); }

void list_area_help(bool with_all_line) {
  if (with_all_line) {
    set_colour(13, 0);
    put_line("+ or * = LIST ALL AREAS");
  }
  for (char c : list_letters()) {
    put_line(std::string(1, c) + " = " + area_name(c));
    if (list_more_prompt() == 's') return;
  }
}

std::string mark_and_date(const file_rec& r) {
  return std::string(r.DESFILE ? "+" : " ") + " " + date_to_user(field_text(r.DATE), me().DATEFORMAT) + " ";
}

// The field is copied into a string to give printf a terminated one; the copy lives until the call
// is done.
std::string name_column(const file_rec& r) { return str_printf("%-12s ", std::string(field_text(r.NAME)).c_str()); }

// Gathers what listed_for needs, so that the rule itself reads no session or configuration state.
list_viewer caller_viewer(char area) {
  list_viewer v;
  v.base = session().cur_filebase.load();
  v.area = area;
  v.caller_id = cfg().CALLER_ID;
  v.rje_area = to_upper(cfg().RJE_AREA);
  v.show_protected = to_upper(cfg().DISPLAY_PW_FILES) == 'Y';
  return v;
}

std::string entry_figures(const file_rec& r, std::uint32_t pos, char dateformat, bool show_dls) {
  std::string exp(field_text(r.EXPDATE));
  std::string shown = exp.empty() ? std::string("No Expire.") : date_to_user(exp, dateformat);
  std::string line = str_printf("%8lu - EXPIRES: %s DLs: %lu", static_cast<unsigned long>(r.SIZE), shown.c_str(),
                                static_cast<unsigned long>(r.DL));
  tidy_list_line(line, show_dls);
  // Pads short lines and leaves longer ones whole. The record number is added afterwards, out of
  // reach of tidy_list_line.
  if (line.size() < FIGURES_WIDTH) line.resize(FIGURES_WIDTH, ' ');
  return line + str_printf("#%lu", static_cast<unsigned long>(pos));
}

bool listed_for(const file_rec& r, const list_viewer& v) {
  if (r.FILEBASE != v.base || r.DELETED || to_upper(r.AREA) != v.area) return false;
  if (!r.PRIVATE) return true;
  // The test for a negative caller_id matters: without it a caller of -1 would match a file whose
  // WHO is -1.
  if (v.caller_id >= 0 && std::int64_t(r.WHO) == v.caller_id) return true;
  // Caller 0 sees protected files of every owner. Others see them if the configuration shows them,
  // but not in rje_area.
  if (v.caller_id == 0) return true;
  return v.show_protected && to_upper(r.AREA) != v.rje_area;
}

int file_list() {
  put_string("\r\n");
  if (!bases().filedb.is_open() || bases().filedb.count() == 0) {
    set_colour(4, 0);
    put_line("No Files on system!");
    (void)press_enter();
    return 0;
  }
  std::string letters;
  for (;;) {
    set_colour(2, 0);
    put_line("You can list more than one area for this prompt (example: EHL)");
    put_string("Area(s) to list (? for help, blank to quit) => ");
    letters = read_line_as(AREA_ANSWER, false);
    if (session().session_ending.load()) return 0;
    remove_spaces(letters);
    lower_string(letters);
    if (letters.empty()) return 0;
    if (letters == "?") {
      session().more_count = 0;
      list_area_help();
      continue;
    }
    // False means a lone letter was refused, and the question is put again.
    if (areas_from_answer(letters)) break;
  }
  const bool backwards = list_backwards();
  session().more_count = 0;
  if (to_file()) {
    put_string("\r\n Creating List");
  } else if (show_file(dir_file(config_text(cfg().DISPLAY_DIR), "PRELIST")) != 0) {
    session().more_count = 0;
  }
  int listed = list_areas(letters, backwards);
  set_colour(3, 0);
  if (!to_file()) (void)press_enter();
  files().list_stop_enabled = false;
  session().stop_checking = false;
  return listed;
}

// Counts one printed line and returns 'c' at once until the page is full. With MORE_ADJUST 0 and
// LINES_PAGE 24, 23 calls return at once and the 24th prompts. The answer is 'c', 'n' or 's'.
char list_more_prompt() {
  if (++session().more_count < int(cfg().MORE_ADJUST) + int(me().LINES_PAGE)) return 'c';
  session().more_count = 0;
  const colour_pair kept = session().cur_colour;
  int row = 0, col = 0;
  get_cursor(row, col);
  std::string shown;
  // A cursor past the first column means a line is unfinished, so the prompt starts on a new one.
  if (col > 1) put_string("\r\n");
  set_colour(15, 0);
  put_string("- - - More - - - (C)ontinue, [S]top, [N]onstop, ");
  set_colour(12, 0);
  put_string("[U]tils ");
  set_colour(15, 0);
  put_string("=> ");
  // Has to match the prompt printed above character for character, since its length sets how much
  // is erased.
  shown = "- - - More - - - (C)ontinue, [S]top, [N]onstop, [U]tils => ";
  char key = 'c';
  for (;;) {
    bool nl = session().no_newline.load();
    bool need = session().need_text.exchange(false);
    // To be erased, the prompt must still be on the cursor's row, so the input must not end the
    // line. Both flags are put back after the read.
    if (me().ERASE_MORE) session().no_newline = true;
    char buf[4];
    get_line(buf, me().HOTKEYS ? 1 : 2);
    session().no_newline = nl;
    session().need_text = need;
    if (session().session_ending.load()) return 's';
    // Enter alone means continue.
    key = buf[0] == 0 || buf[0] == '\r' ? 'c' : to_lower(buf[0]);
    if (key == 'u') {
      snoop_copy();
      marked_utilities();
      redraw_screen();
      // Wipes the typed key, so that the prompt is as before when the next one is read.
      put_string("\b \b");
      continue;
    }
    if (key == 'c' || key == 'n' || key == 's') break;
  }
  if (key == 'n') {
    // Forgets a space pressed earlier, which would otherwise stop the nonstop listing at once.
    session().space_seen = false;
    put_string("\r\n\r\n * * Press <Ctrl-X> to abort nonstop scrolling * *\r\n");
    platform::sleep_ms(500);
  }
  if (key == 'c' || key == 'n') {
    if (me().ERASE_MORE) {
      std::string erase;
      // One step more than the prompt's length, for the echoed key.
      for (std::size_t i = 0; i < shown.size() + 1; ++i) erase += "\b \b";
      put_string(erase);
    } else {
      put_string("\r\n");
    }
  } else {
    session().space_seen = false;
  }
  set_colour(kept.fore, kept.back);
  return key;
}

// Returns 1 when a space asks to stop the listing, and does not wait for input. While stopping is
// disabled it discards a noted space, so that an old one cannot stop a later listing.
int list_stop_check() {
  session_state& s = session();
  if (!files().list_stop_enabled) {
    s.space_seen = false;
    return 0;
  }
  if (s.line_type.load() == LINE_PIPE && shared_char(s.node_cfg->CLIENT_KIND) == 'H') return 0;
  // Reading and clearing in one step makes a noted space count once.
  bool stop = s.space_seen.exchange(false);
  if (!stop) {
    if (s.line_type.load() == LINE_CONSOLE) {
      local_key k;
      // The key is peeked at first, so any key but a space stays in the queue for whoever reads
      // next.
      if (kbd_peek(k) && k.ch == SPACE) stop = kbd_read(k, 0);
    } else if (line_wait_input(0)) {
      char b = 0;
      std::size_t got = 0;
      (void)line_read(&b, 1, got);
      if (got == 1 && b == SPACE) stop = true;
      // Ctrl-X waits for the next stop check.
      else if (got == 1 && b == 0x18) s.ctrl_x_seen = true;
    }
  }
  if (stop) put_line("\a\r\n * * * STOPPED * * *");
  return stop ? 1 : 0;
}

// Colours are dropped for a file, which receives plain text.
void list_out_colour(int fore, int back) {
  if (!to_file()) set_colour(fore, back);
}

void list_out_char(char c) {
  if (!to_file()) {
    put_char(c);
    return;
  }
  std::size_t put = 0;
  (void)file_write(files().list_file_handle, &c, 1, put);
}

void list_out_text(std::string_view text) {
  if (!to_file()) {
    put_string(text);
    return;
  }
  std::size_t put = 0;
  (void)file_write(files().list_file_handle, text.data(), text.size(), put);
}

void list_out_line(std::string_view text) {
  if (!to_file()) {
    put_line(text);
    return;
  }
  // A file gets its line end written out, as put_line serves the screen alone.
  list_out_text(text);
  list_out_text("\r\n");
}
