// M: a file of the current file base looked up for a following transfer,
// behind its password when it has one.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/field_text.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/display/display_ask.h"
#include "session/display/display_ask_parts.h"
#include "session/line/activity.h"
#include "session/line/output.h"
#include "session/menus/bases.h"

namespace {

// Turns the file name held in a display string into the path of that file, ready for a transfer.
// The name is brought to the form find_file expects, the record's area is checked against
// file_dl_areas, and a private file goes through password_given before its path is built. The
// string carries the result back: a path, an empty text when nothing was found or the password
// failed, or the bare name when the area is refused.
constexpr int PASSWORD_TRIES = 3;
constexpr std::uint16_t PASSWORD_ANSWER = 11;

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

// The caller's answer to the password prompt, compared and forgotten;
// true when it matched.  Three wrong answers end the lookup with a note.
bool password_given(const file_rec& file) {
  std::string want = upper(field_text(file.PASSWORD));
  std::string name(field_text(file.NAME));
  answer_options hidden;
  hidden.accept_empty = true;
  hidden.dots = true;
  for (int tries = 0; tries < PASSWORD_TRIES; ++tries) {
    if (session().session_ending.load()) return false;
    put_string("\r\n Password => ");
    std::string typed = ask_answer(PASSWORD_ANSWER, hidden);
    put_string("\r\n");
    if (typed.empty() || typed[0] == ' ' || typed[0] == '\r') return false;
    remove_spaces(typed);
    upper_string(typed);
    bool right = !want.empty() && typed == want;
    std::fill(typed.begin(), typed.end(), '\0');
    if (right) return true;
  }
  log_activity(str_printf("Wrong password %d times for file \"%s\"", PASSWORD_TRIES, name.c_str()));
  return false;
}

}  // namespace

lookup_seams_t& lookup_seams() {
  static lookup_seams_t seams;
  return seams;
}

void file_lookup(int n) {
  std::string name = upper(string_value(n));
  if (name.find('.') == std::string::npos) name += '.';
  set_string_value(n, name);
  file_rec file{};
  char found = lookup_seams().find_file ? lookup_seams().find_file(name, file) : 0;
  if (found == 0) {
    set_string_value(n, "");
    return;
  }
  char area = to_upper(file.AREA);
  const base_state& b = bases();
  // The range test must hold before area - 'A' indexes area_dirs below: 'C' gives entry 2.
  if (area < 'A' || area > 'Z' || b.file_dl_areas.find(area) == std::string::npos) return;
  if (file.PRIVATE != 0) {
    // Cleared before the prompt, so a wrong, empty or interrupted answer leaves no name behind.
    set_string_value(n, "");
    if (!password_given(file)) return;
  }
  std::string path = dir_file(b.area_dirs[area - 'A'], field_text(file.NAME));
  upper_string(path);
  if (n >= 40) path += str_printf(" %lu %s", static_cast<unsigned long>(file.SIZE), std::string(field_text(file.DATE)).c_str());
  set_string_value(n, path);
}
