#pragma once
// A group file (MSG<n>.GRP, FILE<n>.GRP): lines "base R W L" granting a
// user of the group the right to read, write or list a base whatever its
// levels.  Read by the session and by the programs that act for a caller.
#include <string>

inline constexpr int GROUP_BASE_COUNT = 256;

// What a group file grants, by base number.
struct group_table {
  bool listed[GROUP_BASE_COUNT] = {};
  bool R[GROUP_BASE_COUNT] = {};
  bool W[GROUP_BASE_COUNT] = {};
  bool L[GROUP_BASE_COUNT] = {};
  int lines = 0;  // accepted lines
};
// Reads a group file (no file: nothing granted).
[[nodiscard]] group_table load_group_file(const std::string& path);
// One line of a group file into TABLE; false when it is not an entry.
bool take_group_line(std::string line, group_table& table);
