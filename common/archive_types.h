#pragma once
// Archive types: which extensions are archives and which outside program
// lists, tests, extracts, creates or comments each, from COMPRESS.LST
// with the built-in ZIP and ARC commands for what it leaves empty.  The
// system never reads archives itself; it only runs these commands, each
// through the outside-program runner (outside_program.h).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int ARCHIVE_TYPES_MAX = 10;
inline constexpr std::size_t ARCHIVE_EXT_MAX = 9;    // with its '.'
inline constexpr std::size_t ARCHIVE_TEMPLATE_MAX = 80;

// Command kinds; 0 asks for the type's extension itself.
enum archive_kind : int { KIND_EXT = 0, KIND_EXTRACT = 1, KIND_CREATE = 2, KIND_TEST = 3, KIND_LIST = 4, KIND_COMMENT = 5 };

struct archive_type {
  std::string ext;  // ".ZIP"
  std::array<std::string, 6> command;  // by kind, 1-5; empty: none
};

struct archive_table {
  std::vector<archive_type> types;
  int last_matched = -1;
};

// The table from COMPRESS.LST at PATH (a missing file: the built-ins
// alone).  A template longer than 80 characters is cut at 80.
[[nodiscard]] archive_table load_compress_lst(const std::string& path);
// The same from the text of such a file.
[[nodiscard]] archive_table compress_table_from(std::string_view text);

// A file name's extension as the table compares it: the text from the
// last '.' of the name (a directory's dots do not count), upper-cased;
// empty when the name has none.
[[nodiscard]] std::string archive_extension(std::string_view name);

// 1 when NAME's extension is an archive type (ZIP and ARC always are).
[[nodiscard]] int is_archive(archive_table& table, std::string_view name);
// The command of KIND for NAME's type with "%s" replaced by NAME (shown
// and logged; it is never handed to a shell), or the extension for
// KIND_EXT; an empty text when the type has none of that kind; nothing
// when NAME's extension is no type.
[[nodiscard]] std::optional<std::string> archive_cmd(archive_table& table, std::string_view name, int kind);
// The same command as an argument vector to run: the template's words,
// "%s" in a word replaced by NAME literally (so NAME is one argument,
// whatever it holds), "%%" as "%".  Empty when there is no such command.
[[nodiscard]] std::vector<std::string> archive_argv(archive_table& table, std::string_view name, int kind);
// A template's words with "%s" replaced by ARG as above.
[[nodiscard]] std::vector<std::string> template_argv(std::string_view tmpl, std::string_view arg);

// The argument that names MEMBER to the extract command of the type of
// ARCHIVE: the host's ZIP extractor takes patterns, so its wildcard
// characters and a leading '-' are given as one-character classes.
[[nodiscard]] std::string member_argument(std::string_view archive, std::string_view member);
