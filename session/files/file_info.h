#pragma once
// One file looked at: everything recorded about it, a text file shown to
// the caller as it stands, and the caller's own transfer figures; and the
// password of a protected file.
#include <string>
#include <string_view>

#include "common/file_rec.h"

void file_info();
void read_text_file();
void file_stats();

// The caller's answer to a protected file's password.  A file with a
// password of its own takes it (its first 10 characters, any case); one
// without opens with its owner's logon password, for the owner and user
// 0 only, through the one password check.
enum class file_pw { right, wrong, quit };
[[nodiscard]] file_pw ask_file_password(const file_rec& r, std::string_view prompt);
// True when the answer TYPED opens R for CALLER (the password check
// itself, without asking).
[[nodiscard]] bool file_password_opens(const file_rec& r, std::string_view typed, std::int64_t caller);

// A text as READ shows it: control bytes as ^X, every other byte that
// could make the caller's terminal do more than draw as '.'.
[[nodiscard]] std::string literal_text(std::string_view bytes);
// The file at PATH as READ shows it, paged, the caller able to stop it.
void show_literally(const std::string& path);
// READ refuses these extensions as binary.
[[nodiscard]] bool binary_extension(std::string_view name);
