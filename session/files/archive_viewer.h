#pragma once
// The archive viewer: the members of a compressed file of an area listed,
// a text member shown as it stands, or one member sent as a download of
// its own.  A member is only ever streamed into a fresh private folder of
// the node's work directory, which is removed afterwards.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Asks for the archive (in marked mode the current file first).
void archive_viewer();
// The change menu's View: NAME given, nothing asked, the end after any
// refusal.
void view_archive_named(const std::string& name);

// A member as the archive lists it.
struct archive_member {
  std::string name;
  std::uint64_t size = 0;
  bool link = false;  // a symbolic link (or anything but a plain file)
};
// The members of a ZIP archive from its detailed listing (the permission
// column tells a link from a file).
[[nodiscard]] std::vector<archive_member> parse_zip_details(std::string_view listing);
// Why a member name the caller typed is refused, or empty when it is a
// bare base name.
[[nodiscard]] std::string bad_member_name(std::string_view name);
