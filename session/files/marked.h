#pragma once
// The files a caller marked for a later download: at most 50 entries of
// (file base, record position), each record once, in the order marked.
// The list is shared with the job monitor's thread, which adds a job's
// output files, so every access goes through these calls.
#include <cstdint>
#include <vector>

inline constexpr int MARKED_MAX = 50;

struct marked_entry {
  std::uint8_t base = 0;
  std::uint32_t recnum = 0;  // the record's position in its file.dat
  bool operator==(const marked_entry&) const = default;
};

enum class mark_result { added, duplicate, full };
[[nodiscard]] mark_result mark_file(marked_entry e);
// False when the entry was not in the list.
bool unmark_file(marked_entry e);
[[nodiscard]] bool is_marked(marked_entry e);
[[nodiscard]] int marked_count();
[[nodiscard]] std::vector<marked_entry> marked_entries();
// Part of reset_session.
void reset_marked();

// The utilities: choose a file (by name or, reviewing, from the list),
// then view, read, show, mark, unmark or list.  The file base and
// position current on entry are current again on leaving.
void marked_utilities();
// Removes the current record from the list (nothing when not there).
void drop_marked();
