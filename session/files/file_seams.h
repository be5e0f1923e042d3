#pragma once
// What the file commands reach that later rooms or other file commands
// serve.  Each starts as the built-in answer (is_archive: the two archive
// types known without a configuration) or empty (the item returns to the
// menu and shows nothing).
#include <string_view>

struct file_seams_t {
  bool (*is_archive)(std::string_view name) = nullptr;
  // The file menu's items built elsewhere.
  void (*file_info)() = nullptr;
  int (*file_download)() = nullptr;  // 1: the session is to end
  void (*file_upload)() = nullptr;
  void (*new_files)() = nullptr;
  void (*file_search)() = nullptr;
  void (*file_stats)() = nullptr;
  void (*archive_viewer)() = nullptr;
  void (*read_text_file)() = nullptr;
  void (*file_change)() = nullptr;
  void (*make_file_list)() = nullptr;
  file_seams_t();
};
[[nodiscard]] file_seams_t& file_seams();

// .ZIP and .ARC, in any case.
[[nodiscard]] bool builtin_archive(std::string_view name);
