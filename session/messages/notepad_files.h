#pragma once
// The files of a caller's notepad in the users' directory: the notes
// "ID<id>.Nnn" (their text, one CR LF line per workspace line) and the
// title file "ID<id>.NPT" (100 slots of 40 bytes, a title padded with
// blanks and no terminator; a slot never written holds zero bytes).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rc.h"

inline constexpr unsigned NOTE_COUNT = 100;
inline constexpr std::size_t NOTE_TITLE_SIZE = 40;
inline constexpr std::size_t NOTE_TITLES_SIZE = NOTE_COUNT * NOTE_TITLE_SIZE;
// What read_text_line takes of a note's line.
inline constexpr std::size_t NOTE_LINE_MAX = 80;

[[nodiscard]] std::string note_file_path(std::string_view users_dir, std::uint32_t id, unsigned n);
[[nodiscard]] std::string note_titles_path(std::string_view users_dir, std::uint32_t id);

struct note_entry {
  unsigned number = 0;
  std::time_t write_time = 0;  // the note file's last write
};
// User ID's notes in USERS_DIR, in the order of the directory search: the
// names "ID<id>.N" followed by a digit (case ignored); the number is the
// digits after ".N".
[[nodiscard]] std::vector<note_entry> find_notes(std::string_view users_dir, std::uint32_t id);

// Title slot N of the open title file HANDLE as it is shown: at most 40
// bytes, ending at the first zero byte; empty when it cannot be read.
[[nodiscard]] std::string read_note_title(int handle, unsigned n);

// Opens or creates the title file PATH (read-write, shared) and sets it
// to exactly 4000 bytes; HANDLE is NO_HANDLE on failure.
[[nodiscard]] platform::rc_t open_note_titles(std::string_view path, int& handle);
// Slot N of the open title file takes TITLE padded with blanks to 40 and
// cut to 40; the other slots stay as they are.
[[nodiscard]] platform::rc_t write_note_title(int handle, unsigned n, std::string_view title);

// The lines of the open text HANDLE (read_text_line, 80 characters at
// most a line) into LINES, up to MAX lines.  False when the text holds
// more than MAX lines: LINES then has the first MAX.
[[nodiscard]] bool read_note_lines(int handle, std::size_t max, std::vector<std::string>& lines);
// The same rule over a text already read whole.
[[nodiscard]] bool split_note_lines(std::string_view text, std::size_t max, std::vector<std::string>& lines);

// The outcome of writing a note.
struct note_write {
  platform::rc_t rc = 0;
  bool create_failed = false;  // nothing could be written at all
};
// Replaces the note PATH with LINES, each followed by CR LF: the text goes
// to a temporary file renamed over the old note, so a failed write leaves
// the note as it was.
[[nodiscard]] note_write write_note_file(std::string_view path, const std::vector<std::string>& lines);
