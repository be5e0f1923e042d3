#include "session/files/file_seams.h"

#include "common/text.h"

file_seams_t::file_seams_t() : is_archive(builtin_archive) {}

file_seams_t& file_seams() {
  static file_seams_t seams;
  return seams;
}

bool builtin_archive(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  upper_string(ext);
  return ext == "ZIP" || ext == "ARC";
}
