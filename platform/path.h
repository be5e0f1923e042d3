#pragma once
// DOS paths on a Linux file system.
//
// Configuration and display files name files the DOS way
// (C:\BBS\FILES\STARTUP.1).  resolve_path turns such a name into a Linux
// path:
//  - '\' becomes '/';
//  - a drive letter "X:" is replaced by its directory from the drive table
//    ($TARN_DRIVES, e.g. "C=/srv/bbs;D=/x"); a letter not in the table is
//    dropped and the path taken from the root ("C:\BBS" -> "/BBS");
//    "X:NAME" (no backslash) is taken as "X:\NAME";
//  - each component that does not exist as written is looked up in its
//    directory without regard to case (the first match in name order wins);
//    a component with no match, and everything after it, stays as written,
//    so new files are created with the name as the program wrote it.
// Linux absolute and relative paths without a drive pass through the same
// case resolution, so a Linux path that exists is returned unchanged.
#include <string>
#include <string_view>

namespace platform {

// Backslashes and drive letter only, no look-ups.
[[nodiscard]] std::string dos_to_native(std::string_view path);

// dos_to_native, then case-insensitive resolution of every component.
[[nodiscard]] std::string resolve_path(std::string_view path);

// The file resolve_path's answer reaches: absolute, with ".", ".." and
// every symbolic link of the part that exists resolved.  "" when it cannot
// be made.
[[nodiscard]] std::string real_path(std::string_view path);

// True when PATH lies strictly below directory DIR, both taken through
// real_path (so neither "..", a link nor the letters' case leads out).
[[nodiscard]] bool path_inside(std::string_view path, std::string_view dir);

// True when the text holds '*' or '?'.
[[nodiscard]] bool has_wildcards(std::string_view pattern);

// DOS wildcard match, without regard to case (ASCII).
//  - A pattern with a dot is matched as NAME.EXT against the name split at
//    its last dot (a name without a dot has an empty extension), so "*.*"
//    matches every name, "READ.*" matches "read" and "read.me", and "*.TXT"
//    matches "a.b.txt".
//  - A pattern without a dot is matched against the whole name ("*" is every
//    name, "FILE*" matches "file1.zip").
//  - '*' matches any run of characters within its part; '?' matches one
//    character, or nothing at the end of its part ("FILE????.TXT" matches
//    "FILE.TXT").
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace platform
