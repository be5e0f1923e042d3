#pragma once
// What the file commands reach that later rooms or other file commands
// serve.  Each starts empty: the item returns to the menu and shows
// nothing.
#include <string_view>

struct file_rec;

struct file_seams_t {
  // The file menu's items built elsewhere.
  int (*file_download)() = nullptr;  // 1: the session is to end
  void (*file_upload)() = nullptr;
  void (*archive_viewer)() = nullptr;
  void (*file_change)() = nullptr;
  void (*make_file_list)() = nullptr;
  // The sysop's notice that the caller was locked out, and why.
  void (*notice_locked_out)(std::string_view reason) = nullptr;
  // An upload's long description: written (DESFILE 1 when saved), and
  // dropped again when the upload is refused.
  void (*new_file_description)(file_rec& f) = nullptr;
  void (*drop_file_description)(file_rec& f) = nullptr;
};
[[nodiscard]] file_seams_t& file_seams();

// The session's archive types, from COMPRESS.LST in SESSION_DIR, read at
// the first use.
struct archive_table;
[[nodiscard]] archive_table& session_archives();
[[nodiscard]] bool is_archive(std::string_view name);
// Part of reset_session.
void reset_archives();
