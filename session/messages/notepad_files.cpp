/*
 * Builds the paths of a caller's notes and title file, lists the notes on disk, and reads and
 * writes titles and note texts. Titles are reached through one open handle: open_note_titles fixes
 * the file's size, then slot N is read or written at offset N * 40. Notes are handled whole, read
 * into a vector of lines and written back from one.
 */
#include "session/messages/notepad_files.h"

#include <algorithm>
#include <cstring>

#include "common/file_layer.h"
#include "common/remap.h"
#include "common/text_line.h"
#include "common/text.h"
#include "platform/durable.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

std::string note_stem(std::uint32_t id) { return str_printf("ID%lu", static_cast<unsigned long>(id)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string note_file_path(std::string_view users_dir, std::uint32_t id, unsigned n) {
  // Two digits at least: note 3 of user 5 is "ID5.N03".
  return dir_file(users_dir, note_stem(id) + str_printf(".N%02u", n));
}

std::string note_titles_path(std::string_view users_dir, std::uint32_t id) {
  return dir_file(users_dir, note_stem(id) + ".NPT");
}

std::vector<note_entry> find_notes(std::string_view users_dir, std::uint32_t id) {
  std::string pattern = dir_file(users_dir, note_stem(id) + ".N*");
  remap_path(pattern);
  std::vector<note_entry> notes;
  platform::FindHandle find;
  platform::FindEntry entry;
  for (platform::rc_t rc = platform::os_find_first(pattern, platform::FILE_NORMAL, find, entry); rc == 0;
       rc = platform::os_find_next(find, entry)) {
    std::string up = entry.name;
    upper_string(up);
    std::size_t at = up.find(".N");
    // The pattern's "*" also matches "ID5.NPT", the title file itself, so a digit must follow
    // ".N".
    if (at == std::string::npos || at + 2 >= up.size() || !is_digit(up[at + 2])) continue;
    unsigned number = 0;
    // Stopping once the number reaches 100 keeps a long run of digits from overflowing: ".N12345"
    // ends at 123.
    for (std::size_t i = at + 2; i < up.size() && is_digit(up[i]) && number < NOTE_COUNT; ++i)
      number = number * 10 + static_cast<unsigned>(up[i] - '0');
    notes.push_back({number, entry.info.write_time});
  }
  platform::os_find_close(find);
  return notes;
}

std::string read_note_title(int handle, unsigned n) {
  char slot[NOTE_TITLE_SIZE] = {};
  std::size_t got = 0;
  if (n >= NOTE_COUNT || file_read_at(handle, std::int64_t(n) * NOTE_TITLE_SIZE, slot, sizeof slot, got) != 0)
    return {};
  // The search covers only the bytes read, so a slot cut short by the file's end gives what is
  // there, and one past the end gives an empty title.
  const char* end = static_cast<const char*>(std::memchr(slot, 0, got));
  return std::string(slot, end ? static_cast<std::size_t>(end - slot) : got);
}

platform::rc_t open_note_titles(std::string_view path, int& handle) {
  platform::rc_t rc = open_file(path, handle, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
  if (rc != 0) return rc;
  // Growing the file fills it with zero bytes, which read_note_title shows as empty titles.
  rc = platform::os_truncate(handle, NOTE_TITLES_SIZE);
  if (rc != 0) {
    (void)close_file(handle);
    handle = platform::NO_HANDLE;
  }
  return rc;
}

platform::rc_t write_note_title(int handle, unsigned n, std::string_view title) {
  if (n >= NOTE_COUNT) return platform::ERROR_INVALID_PARAMETER;
  std::string slot(title.substr(0, NOTE_TITLE_SIZE));
  // The blanks wipe what a longer title left in the slot.
  slot.resize(NOTE_TITLE_SIZE, ' ');
  std::size_t put = 0;
  platform::rc_t rc = file_write_at(handle, std::int64_t(n) * NOTE_TITLE_SIZE, slot.data(), slot.size(), put);
  // A short write without an error code still counts as a failure.
  if (rc == 0 && put != slot.size()) rc = platform::ERROR_WRITE_FAULT;
  return rc;
}

bool read_note_lines(int handle, std::size_t max, std::vector<std::string>& lines) {
  lines.clear();
  std::string line;
  while (read_text_line(line, NOTE_LINE_MAX, handle) != 0) {
    // A text of MAX lines opens; only a line after them is refused.
    if (lines.size() == max) return false;
    lines.push_back(line);
  }
  return true;
}

bool split_note_lines(std::string_view text, std::size_t max, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t at = 0;
  // Hands take_text_line one character a call; AT keeps the place between lines.
  auto next = [&](char& c) {
    if (at == text.size()) return false;
    c = text[at++];
    return true;
  };
  std::string line;
  while (take_text_line(line, NOTE_LINE_MAX, next) != 0) {
    if (lines.size() == max) return false;
    lines.push_back(line);
  }
  return true;
}

note_write write_note_file(std::string_view path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  std::string target(path);
  remap_path(target);
  note_write out;
  // The text is joined beforehand so that the replacement is one operation; an empty LINES makes
  // an empty note.
  out.rc = platform::replace_file_durably(platform::resolve_path(target), text.data(), text.size(),
                                          &out.create_failed);
  return out;
}
