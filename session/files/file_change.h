#pragma once
// The change menu: the uploader (owner mode, from the file menu) or the
// sysop (sysop mode, on the current file) deletes, moves, protects,
// renames a file, sets its expiry and its descriptions; the sysop also
// its upload method, dates, time, uploader, size, downloads, file base,
// and views an archive's members.  Every change is written at the
// record's own position, under its lock, so that what another node
// changed meanwhile in the record's other fields is kept.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int CHANGE_OWNER = 0;
inline constexpr int CHANGE_SYSOP = 1;

void file_change(int mode);
// The live records of the open file.dat uploaded by ID.
void list_user_uploads(std::int32_t id);

// Why NAME (upper case, as typed) is refused as a new file name, or
// empty; NAME gets the '.' of a name without one.
[[nodiscard]] std::string bad_new_file_name(std::string& name);
