#pragma once
// The ANSI check of a text one caller gives the others (a saved message,
// an upload): the scanner looks for keyboard re-maps, which would re-map
// the keys of whoever is shown the text.
#include <string>
#include <string_view>

inline constexpr int ANSI_CLEAN = 0;
inline constexpr int ANSI_HARMFUL = 1;    // the caller has been locked out and the sysop told
inline constexpr int ANSI_UNCHECKED = 2;  // the scanner could not run: the text is refused

// Scans the file at PATH unless its extension is in noanschk.lst.
[[nodiscard]] int ansi_check_upload(const std::string& path);
// True when the extension of the file NAME (its own, not its folder's)
// stands in the text of noanschk.lst.
[[nodiscard]] bool unchecked_extension(std::string_view list, std::string_view name);
