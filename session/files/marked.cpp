/*
 * Keeps the caller's list of marked files and runs the menu that picks a file and acts on it. The
 * list sits in one process-wide object behind a mutex, and every call locks it for itself, so
 * counts shown to the caller are snapshots. The menu alternates between choose_file, which makes a
 * record current, and action_round, which acts on that record until an empty answer. Typing '?' at
 * the question runs the same menu again with marked_review set, where files are picked by list
 * number instead of by name.
 */
#include "session/files/marked.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common/field_text.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "session/core/globals.h"
#include "session/files/file_info.h"
#include "session/files/file_seams.h"
#include "session/files/files.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"

namespace {

constexpr std::uint16_t NAME_ANSWER = 18;

struct marked_list {
  std::mutex guard;
  std::vector<marked_entry> entries;
};
// A function-local static is made on first use, and C++ guarantees that two threads arriving
// together still get one list.
marked_list& marked() {
  static marked_list list;
  return list;
}

// Needs a caller on line: the pointer is followed without a check.
user_rec& me() { return *session().online_user; }

// The base comes from the record itself, not from the session's current base, so the entry goes
// with whatever record is in cur_file.
marked_entry current_entry() { return {files().cur_file.FILEBASE, files().cur_file_pos}; }

// Where the caller was when the utilities started.
struct saved_place {
  std::uint8_t base = 0;
  file_rec rec{};
  std::uint32_t pos = NO_FILE_POS;
  static saved_place take() { return {session().cur_filebase.load(), files().cur_file, files().cur_file_pos}; }
  // The base is switched first and the record and position are written after it, so whatever the
  // switch does to them is overwritten.
  void restore() const {
    if (session().cur_filebase.load() != base) use_filebase(base);
    files().cur_file = rec;
    files().cur_file_pos = pos;
  }
};

void make_current(std::uint8_t base) {
  if (session().cur_filebase.load() != base) use_filebase(base);
}

std::string answer(std::uint16_t max) {
  std::string typed = read_line_as(max, false);
  remove_spaces(typed);
  return typed;
}

// Walks a copy of the list, so the lock is not held while printing. Each entry's base is made
// current to read its name, which is why the caller's place is taken before and restored after.
void list_marked() {
  const bool review = files().marked_review;
  saved_place chosen = saved_place::take();
  std::vector<marked_entry> list = marked_entries();
  if (list.empty()) {
    put_line("No files marked!");
    return;
  }
  put_string("\r\n");
  int n = 0;
  for (const marked_entry& e : list) {
    make_current(e.base);
    file_rec r{};
    std::string name;
    // A record that cannot be read still gets its line, with a blank name, so the printed numbers
    // keep matching the list positions that choose_file takes.
    if (bases().filedb.read(e.recnum, r) == 0) name = field_text(r.NAME);
    set_colour(review ? 14 : 11, 0);
    put_string(str_printf("%02d: ", ++n));
    set_colour(11, 0);
    name.resize(std::max<std::size_t>(name.size(), 14), ' ');
    put_line(name + str_printf("[FileBase %03u]  (#%lu)", unsigned(e.base), static_cast<unsigned long>(e.recnum)));
  }
  chosen.restore();
  if (chosen.pos != NO_FILE_POS) (void)read_cur_file(chosen.pos);
  // While reviewing, the number question follows at once, so the total and the wait for Enter are
  // left out.
  if (review) return;
  put_string(str_printf("\r\n %d marked file%s listed", n, n == 1 ? "" : "s"));
  put_string("\r\n");
  (void)press_enter();
}

void mark_chosen() {
  const file_rec& r = files().cur_file;
  char area = to_upper(r.AREA);
  // The letter is compared in upper case, and a record with no area (zero) is refused whatever the
  // permitted letters hold.
  if (bases().file_dl_areas.find(area) == std::string::npos || area == 0) {
    put_line(str_printf("Sorry, you are unauthorized to mark files for download from area '%c'", area));
    return;
  }
  switch (mark_file(current_entry())) {
    case mark_result::full: put_line(str_printf("Maximum of %u marked files reached!", unsigned(MARKED_MAX))); break;
    case mark_result::duplicate: put_line("\r\n File already marked for download!"); break;
    case mark_result::added: put_line("File \"" + std::string(field_text(r.NAME)) + "\" marked for download."); break;
  }
}

void unmark_chosen() {
  if (marked_count() == 0) {
    put_line("No files marked!");
    return;
  }
  put_line(unmark_file(current_entry()) ? "File Unmarked" : "File not marked!");
}

void run_seam(void (*seam)()) {
  if (seam) seam();
}

// One action on the chosen file; false when the caller left the menu
// with an empty answer.
bool action_round() {
  const std::string& name = files().marked_name;
  put_string("\r\n");
  set_colour(15, 0);
  put_string("File: \"" + name + "\"");
  set_colour(11, 0);
  std::string offers = " ";
  if (is_archive(name)) {
    // The text after the first dot names the kind of archive: GAME.ZIP is offered as "[V]iew ZIP".
    std::size_t dot = name.find('.');
    offers += "[V]iew " + (dot == std::string::npos ? std::string() : name.substr(dot + 1)) + ", ";
  } else {
    offers += "[R]ead, ";
  }
  // The offers come from the list as it is now. The switch below does not check them, so
  // mark_chosen and unmark_chosen handle a full list, a duplicate or an absent entry themselves.
  const int count = marked_count();
  const bool here = is_marked(current_entry());
  if (count > 0) offers += "[L]ist, ";
  if (count > 0 && here) offers += "[U]nmark, ";
  if (count < MARKED_MAX && !here) offers += "[M]ark, ";
  offers += "[I]nfo (blank quits) => ";
  put_string(offers);
  std::string typed = answer(me().HOTKEYS ? 1 : 2);
  if (typed.empty() || typed[0] == '\r') {
    // Reviewing, the list is shown again before its number is asked.
    if (files().marked_review) list_marked();
    return false;
  }
  files().marked_mode = true;
  set_colour(12, 0);
  switch (to_lower(typed[0])) {
    case 'i': file_info(); break;
    case 'r': read_text_file(); break;
    case 'v': run_seam(file_seams().archive_viewer); break;
    case 'l': list_marked(); break;
    case 'm': mark_chosen(); break;
    case 'u': unmark_chosen(); break;
    default: break;
  }
  files().marked_mode = false;
  // After L in review the round ends, so the fresh list is followed by the number question, not by
  // another action on the old file.
  return !(files().marked_review && to_lower(typed[0]) == 'l');
}

// The question; true with a file chosen, false when the caller quit.
bool choose_file(const saved_place& start) {
  for (;;) {
    const bool review = files().marked_review;
    put_string("\r\n");
    set_colour(14, 0);
    if (review) put_string(str_printf("Number (1-%d) (blank quits) => ", marked_count()));
    else put_string("Filename (or #nnnn) (blank quits, ? = review/modify list) => ");
    set_colour(15, 0);
    std::string typed = answer(NAME_ANSWER);
    if (session().session_ending.load()) return false;
    if (typed == "?") {
      // The flag is saved and put back because '?' can also be typed while already reviewing,
      // where it must stay set.
      bool was = files().marked_review;
      files().marked_review = true;
      marked_utilities();
      files().marked_review = was;
      continue;
    }
    if (typed.empty() || typed[0] == '\r') {
      set_colour(10, 0);
      start.restore();
      files().marked_mode = false;
      return false;
    }
    if (review) {
      std::vector<marked_entry> list = marked_entries();
      char* end = nullptr;
      long n = std::strtol(typed.c_str(), &end, 10);
      // The whole answer must be a number in range: "12x" and "0" are refused, and a number too
      // big for long is clamped by strtol and so exceeds the size. Marks made meanwhile go to the
      // end of the list and do not shift the numbers shown.
      if (*end != 0 || n < 1 || n > long(list.size())) {
        put_string("\a");
        continue;
      }
      make_current(list[n - 1].base);
      if (!read_cur_file(list[n - 1].recnum)) {
        put_string("\a");
        continue;
      }
    } else if (find_file(typed) == 0) {
      set_colour(12, 0);
      put_line("File not found");
      continue;
    }
    std::string name(field_text(files().cur_file.NAME));
    upper_string(name);
    files().marked_name = name;
    return true;
  }
}

}  // namespace

mark_result mark_file(marked_entry e) {
  marked_list& m = marked();
  std::lock_guard g(m.guard);
  // Search and insertion share one lock, so two threads cannot both add the same entry. The
  // duplicate test comes first: marking a listed file again when 50 are marked reports duplicate,
  // not full.
  if (std::find(m.entries.begin(), m.entries.end(), e) != m.entries.end()) return mark_result::duplicate;
  if (m.entries.size() >= MARKED_MAX) return mark_result::full;
  m.entries.push_back(e);
  return mark_result::added;
}

bool unmark_file(marked_entry e) {
  marked_list& m = marked();
  std::lock_guard g(m.guard);
  auto it = std::find(m.entries.begin(), m.entries.end(), e);
  if (it == m.entries.end()) return false;
  m.entries.erase(it);
  return true;
}

bool is_marked(marked_entry e) {
  marked_list& m = marked();
  std::lock_guard g(m.guard);
  return std::find(m.entries.begin(), m.entries.end(), e) != m.entries.end();
}

int marked_count() {
  marked_list& m = marked();
  std::lock_guard g(m.guard);
  return int(m.entries.size());
}

std::vector<marked_entry> marked_entries() {
  marked_list& m = marked();
  std::lock_guard g(m.guard);
  return m.entries;
}

void reset_marked() {
  marked_list& m = marked();
  std::lock_guard g(m.guard);
  m.entries.clear();
}

void drop_marked() { (void)unmark_file(current_entry()); }

void marked_utilities() {
  // Taken before anything moves the current record; choose_file restores it when the caller quits
  // with an empty answer. A nested review takes its own start, so leaving it returns to the outer
  // menu's place.
  const saved_place start = saved_place::take();
  if (files().marked_review) {
    if (marked_count() == 0) return;
    list_marked();
  }
  while (choose_file(start)) {
    while (action_round()) {
      if (session().session_ending.load()) return;
    }
  }
}
