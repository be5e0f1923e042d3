// M: a file of the current file base looked up for a following transfer,
// behind its password when it has one.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/field_text.h"
#include "common/text.h"
#include "session/core/activity.h"
#include "session/core/bases.h"
#include "session/core/display_ask.h"
#include "session/core/display_ask_parts.h"
#include "session/core/globals.h"
#include "session/core/output.h"

namespace {

constexpr int PASSWORD_TRIES = 3;
constexpr std::uint16_t PASSWORD_ANSWER = 11;
constexpr std::uint32_t LOOKUP_CHUNK = 256;  // records read at once

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

std::string stem(std::string_view name) { return std::string(name.substr(0, name.find('.'))); }
std::string extension(std::string_view name) {
  std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

bool arc_or_zip(const std::string& ext) { return ext == "ARC" || ext == "ZIP"; }

// The live record of NAME ("X." for any extension) in the current file
// base's file.dat; an ARC and a ZIP of one name count as the same file.
bool find_file(const std::string& name, file_rec& found) {
  const RecordFile<file_rec>& db = bases().filedb;
  if (!db.is_open()) return false;
  std::string want_stem = stem(name), want_ext = extension(name);
  std::vector<file_rec> chunk;
  for (std::uint32_t first = 0, count = db.count(); first < count; first += LOOKUP_CHUNK) {
    if (db.read_range(first, LOOKUP_CHUNK, chunk) != 0) return false;
    for (const file_rec& r : chunk) {
      if (r.DELETED) continue;
      std::string have = upper(field_text(r.NAME));
      if (have.empty() || stem(have) != want_stem) continue;
      std::string ext = extension(have);
      bool same = want_ext.empty() || ext == want_ext;
      bool other_kind = !same && arc_or_zip(ext) && arc_or_zip(want_ext);
      if (!same && !other_kind) continue;
      if (other_kind) put_string("\r\n That file exists as \"" + have + "\"");
      found = r;
      return true;
    }
  }
  return false;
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

void file_lookup(int n) {
  std::string name = upper(string_value(n));
  if (name.find('.') == std::string::npos) name += '.';
  set_string_value(n, name);
  file_rec file{};
  if (!find_file(name, file)) {
    set_string_value(n, "");
    return;
  }
  char area = to_upper(file.AREA);
  const base_state& b = bases();
  if (area < 'A' || area > 'Z' || b.file_dl_areas.find(area) == std::string::npos) return;
  if (file.PRIVATE != 0) {
    set_string_value(n, "");
    if (!password_given(file)) return;
  }
  std::string path = dir_file(b.area_dirs[area - 'A'], field_text(file.NAME));
  upper_string(path);
  if (n >= 40) path += str_printf(" %lu %s", static_cast<unsigned long>(file.SIZE), std::string(field_text(file.DATE)).c_str());
  set_string_value(n, path);
}
