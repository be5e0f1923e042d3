/*
 * Works out which conferences a caller may read, as a string of capital letters with none
 * repeated. In base 0 the letters come from the user's own list, in his order, and his level plays
 * no part. In other bases they come out alphabetically by level, and a group grant, such as
 * group_reads finds in a file, replaces both level tests. A conference without a name is left out
 * in either case.
 */
#include "offline/msgxport_rights.h"

#include "common/file_layer.h"
#include "common/text.h"

namespace offline {
namespace {

constexpr std::size_t GROUP_LINE_MAX = 91;

// A minimum of 0 lets everybody in.
bool reaches(std::uint16_t level, std::uint16_t need, bool granted) { return need == 0 || level >= need || granted; }

}  // namespace

std::string base_zero_read_areas(const user_rec& u, const node_config& c) {
  std::string out;
  for (char raw : user_text(u.MSG_R_AREAS)) {
    const char l = to_upper(raw);
    if (l < 'A' || l > 'Z' || config_text(c.MSGDES[l - 'A']).empty() || out.find(l) != std::string::npos) continue;
    out += l;
  }
  return out;
}

std::string base_read_areas(const user_rec& u, const msgbase_rec& b, bool group) {
  std::string out;
  if (!(u.LEVEL >= b.READ_LEVEL || group)) return out;
  for (int i = 0; i < 26; ++i)
    if (!field_text(b.CONF_NAMES[i]).empty() && reaches(u.LEVEL, b.CONF_LEVELS[i], group)) out += char('A' + i);
  return out;
}

// A line "n flags" (blanks ignored) names base n; R among the flags
// grants reading it.
bool group_reads(const std::string& path, std::uint8_t base) {
  int h = platform::NO_HANDLE;
  if (!file_exists(path) ||
      open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return false;
  bool granted = false;
  std::string line;
  while (read_text_line(line, GROUP_LINE_MAX, h) > 0) {
    for (char& c : line)
      if (c == '\t') c = ' ';
    remove_spaces(line);
    std::size_t d = 0;
    long n = 0;
    while (d < line.size() && line[d] >= '0' && line[d] <= '9' && n <= 255) n = n * 10 + (line[d++] - '0');
    if (d == 0 || n != base) continue;
    std::string flags = line.substr(d);
    upper_string(flags);
    // The last line for a base decides: "2 R" followed by "2 W" leaves base 2 without the grant.
    granted = flags.find('R') != std::string::npos;
  }
  (void)close_file(h);
  return granted;
}

}  // namespace offline
