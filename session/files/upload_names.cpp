/*
 * Judges what a caller types for an upload, and looks for an existing file of the same name.
 * check_upload_name rewrites an accepted name into its stored form, in which a name without
 * extension ends in a dot; badupld_match and name_on_disk both take that form. The list is handed
 * in as text, so its matching reads no file. Nothing is kept between calls.
 */
#include <cstring>
#include <sstream>

#include "common/dates.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/files/upload.h"

namespace {

// What a stored name may hold besides letters and digits; never a path
// separator, a wildcard, a blank or a byte a shell or a terminal reads.
bool allowed_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's terminator, so a zero byte would pass without the second test.
  return std::strchr("!#$%'()-@^_{}~`", c) != nullptr && c != 0;
}

bool same_upper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

// Steps of one badupld.lst line: its pattern part against the name part.
std::string widen(std::string pat, std::string_view part) {
  // A closing '*' becomes '?' up to the length of the name part: "GAME*" against "GAMES" gives
  // "GAME?". When it stands for nothing it is dropped, so "*" against an empty extension gives ""
  // and "*.*" also takes "README.".
  if (!pat.empty() && pat.back() == '*') {
    if (pat.size() == part.size() + 1) {
      pat.pop_back();
    } else {
      pat.back() = '?';
      while (pat.size() < part.size()) pat += '?';
    }
  }
  return pat;
}

// Puts '?' into the name wherever the pattern has one. With unequal lengths the name stays as it
// is, and the comparison in badupld_match then fails.
std::string masked(std::string_view pat, std::string part) {
  if (pat.size() == part.size())
    for (std::size_t i = 0; i < pat.size(); ++i)
      if (pat[i] == '?') part[i] = '?';
  return part;
}

void split_dot(std::string_view s, std::string& base, std::string& ext) {
  std::size_t dot = s.find('.');
  base = std::string(s.substr(0, dot));
  ext = dot == std::string_view::npos ? std::string() : std::string(s.substr(dot + 1));
}

}  // namespace

bool is_device_name(std::string_view base) {
  static const char* const names[] = {"CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",    "COM7",
                                      "COM8",   "CON",  "KBD$", "LPT1", "LPT2", "LPT3", "MOUSE$", "NUL",
                                      "POINTER$", "PRN", "SCREEN$"};
  for (const char* n : names)
    if (same_upper(base, n)) return true;
  return false;
}

upload_name check_upload_name(std::string& name) {
  // '#' is an allowed character further on in a name, so this test has to come before the
  // character loop.
  if (!name.empty() && name[0] == '#') return upload_name::hash_first;
  for (char c : name)
    if (c != '.' && !allowed_char(c)) return upload_name::invalid;
  std::string s = name;
  upper_string(s);
  // Just one closing dot goes: "README." becomes "README", while "A.." becomes "A." and is refused
  // below for its empty extension.
  if (!s.empty() && s.back() == '.') s.pop_back();
  std::string base, ext;
  split_dot(s, base, ext);
  const bool dotted = s.find('.') != std::string::npos;
  // A bare 8.3 name: a base, at most one dot, nothing an option reader or
  // a directory walk could take for something else.
  if (base.empty() || base.size() > 8 || base[0] == '-') return upload_name::invalid;
  // split_dot cuts at the first dot, so "A.B.C" leaves the extension "B.C". That is three
  // characters long and is refused only by the search for another dot.
  if (dotted && (ext.empty() || ext.size() > 3 || ext.find('.') != std::string::npos)) return upload_name::invalid;
  if (!dotted && is_device_name(base)) return upload_name::invalid;
  if (same_upper(s, "COMMAND.COM") || same_upper(s, "CMD.EXE")) return upload_name::invalid;
  // The caller's string changes only here, so a refused name is left as it was typed.
  name = dotted ? s : s + ".";
  return upload_name::ok;
}

std::optional<upload_refusal> badupld_match(std::string_view list, std::string_view name, std::string* all_refused) {
  std::string name_base, name_ext;
  split_dot(name, name_base, name_ext);
  upper_string(name_base);
  upper_string(name_ext);
  std::istringstream in{std::string(list)};
  std::string raw;
  // Blank and comment lines are counted too, so the number agrees with the line's place in the
  // list.
  for (int number = 1; std::getline(in, raw); ++number) {
    if (raw.size() > 100) raw.resize(100);
    std::string line;
    for (char c : raw) {
      if (c == '\r' || c == '\n' || c == 0x1A) continue;
      line += c == '\t' ? ' ' : to_upper(c);
    }
    // A bare "README" becomes "README.", the form of a stored name without extension.
    if (line.find('.') == std::string::npos) line += '.';
    std::string reason;
    if (std::size_t semi = line.find(';'); semi != std::string::npos) {
      reason = line.substr(semi + 1);
      line.resize(semi);
      std::size_t a = reason.find_first_not_of(' ');
      reason = a == std::string::npos ? std::string() : reason.substr(a);
      while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    }
    std::erase(line, ' ');
    if (line == ".") line.clear();
    if (line.empty()) continue;
    // This pattern fits whatever name is asked about, so the scan also ends on this line.
    if (line == "*.*" && all_refused) *all_refused += std::to_string(number) + " ";
    if (line.find('.') == std::string::npos) continue;
    std::string base, ext;
    split_dot(line, base, ext);
    base = widen(base, name_base);
    ext = widen(ext, name_ext);
    // Both sides carry '?' in the same places: "X.E?E" against "X.EYE" compares equal as "X.E?E".
    if (base + "." + ext != masked(base, name_base) + "." + masked(ext, name_ext)) continue;
    upload_refusal r;
    r.line = number;
    r.reason = reason;
    // Tested after widening, when a lone '*' has already become a row of '?'.
    const bool any_base = base.find_first_not_of('?') == std::string::npos;
    if (!reason.empty()) r.message = "Upload Dissallowed!\r\nReason: " + reason;
    else if (any_base && !ext.empty() && ext.find_first_of("?*") == std::string::npos)
      r.message = "Sorry, Sysop has dissallowed uploads with extensions of \"" + ext + "\"";
    else r.message = "Sorry, file \"" + std::string(name) + "\" is in list of dissallowed files!";
    return r;
  }
  return std::nullopt;
}

std::optional<std::string> upload_expiry(std::string typed, char /*dateformat*/, const platform::DateTime& today) {
  std::erase(typed, ' ');
  if (!valid_date(typed, today.year)) return std::nullopt;
  if (typed.size() != 10 || typed[2] != '/' || typed[5] != '/') return std::nullopt;
  const int m = std::atoi(typed.substr(0, 2).c_str()), d = std::atoi(typed.substr(3, 2).c_str()),
            y = std::atoi(typed.substr(6).c_str());
  // Dates compare as numbers: 20261228 is after 20261227. Today's own date is refused.
  if (y * 10000 + m * 100 + d <= today.year * 10000 + today.month * 100 + today.day) return std::nullopt;
  return str_printf("%02d/%02d/%04d", m, d, y);
}

bool name_on_disk(const std::string& dir, std::string_view name) {
  platform::FindHandle h;
  platform::FindEntry e;
  std::string want(name);
  // A name stored with a trailing '.' is the same file without it.
  if (!want.empty() && want.back() == '.') want.pop_back();
  // The whole directory is walked and compared without case, since a lookup by name could miss
  // another spelling.
  if (platform::os_find_first(dir_file(dir, "*"), 0xFF, h, e) != 0) return false;
  bool found = false;
  do {
    std::string n = e.name;
    if (!n.empty() && n.back() == '.') n.pop_back();
    if (same_upper(n, want)) found = true;
  } while (!found && platform::os_find_next(h, e) == 0);
  platform::os_find_close(h);
  return found;
}
