/*
 * Turns group file lines into flags per base: "12 R W" lets the group read and write base 12. A
 * line that is no entry is skipped, and a file that cannot be opened gives an empty table.
 */
#include "common/group_file.h"

#include "common/file_layer.h"
#include "common/text.h"

namespace {

constexpr std::size_t GROUP_LINE_MAX = 91;

}  // namespace

bool take_group_line(std::string line, group_table& table) {
  for (char& c : line)
    if (c == '\t') c = ' ';
  remove_spaces(line);
  line += ';';
  if (line[0] < '0' || line[0] > '9') return false;
  std::size_t d = 0;
  long n = 0;
  while (d < line.size() && line[d] >= '0' && line[d] <= '9') {
    n = n * 10 + (line[d] - '0');
    // The cap keeps a long run of digits from overflowing; 9999 is then refused as out of range.
    if (n > 9999) n = 9999;
    ++d;
  }
  if (n >= GROUP_BASE_COUNT) return false;
  std::string rest = line.substr(d);
  upper_string(rest);
  table.listed[n] = true;
  // A later line for the same base replaces the earlier rights and does not add to them.
  table.R[n] = rest.find('R') != std::string::npos;
  table.W[n] = rest.find('W') != std::string::npos;
  table.L[n] = rest.find('L') != std::string::npos;
  ++table.lines;
  return true;
}

group_table load_group_file(const std::string& path) {
  group_table t;
  int h = platform::NO_HANDLE;
  if (!file_exists(path) ||
      open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return t;
  std::string line;
  while (read_text_line(line, GROUP_LINE_MAX, h) > 0) (void)take_group_line(line, t);
  (void)close_file(h);
  return t;
}
