/*
 * Turns the text of COMPRESS.LST into a table of archive types and picks commands from it by a
 * file name's extension. Loading reads headers and command lines in order, then lets the built-ins
 * fill what is left empty. Lookups share one search, and a match is noted in the table's
 * last_matched, which is why they take a table they can change. A command leaves as one text to
 * show or as separate words to run.
 */
#include "common/archive_types.h"

#include <fstream>
#include <sstream>

#include "common/text.h"

namespace {

// The host's archivers stand in for the built-in commands.  Extraction
// streams one member to standard output; the caller names the file.
const archive_type& builtin_zip() {
  // The texts stand in the order of archive_kind, because the kind is the index. Place 0 is
  // KIND_EXT, which has no command.
  static const archive_type t{".ZIP", {"", "unzip -p -C %s", "zip -j -u %s", "unzip -tq %s", "unzip -l %s", "zip -z %s"}};
  return t;
}
const archive_type& builtin_arc() {
  static const archive_type t{".ARC", {"", "arc p %s", "arc u %s", "arc t %s", "arc l %s", ""}};
  return t;
}

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

// A line as the loader reads it: cut at CR, LF or Ctrl-Z, tabs as blanks,
// leading blanks dropped.
std::string clean_line(std::string line) {
  // The caller's getline has already taken the LF, so in a file with CR LF line ends it is the CR
  // that is cut here.
  std::size_t end = line.find_first_of("\r\n\x1a");
  if (end != std::string::npos) line.resize(end);
  for (char& c : line)
    if (c == '\t') c = ' ';
  std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : line.substr(first);
}

// A header line's extension, or empty when the line is none.
std::string header_ext(const std::string& line) {
  if (line.empty() || line[0] != '.') return {};
  std::size_t colon = line.find(':');
  // The colon's position is the length of the extension with its dot: ".LZH:" gives 4, and 9 is
  // the most accepted. Text after the colon is ignored.
  if (colon == std::string::npos || colon > ARCHIVE_EXT_MAX) return {};
  return upper(line.substr(0, colon));
}

// Letters count in either case. For any other letter the result is -1, and the loader passes over
// the line.
int kind_of(char letter) {
  switch (to_upper(letter)) {
    case 'D': return KIND_EXTRACT;
    case 'C': return KIND_CREATE;
    case 'T': return KIND_TEST;
    case 'L': return KIND_LIST;
    case 'K': return KIND_COMMENT;
    default: return -1;
  }
}

// Runs after the whole text is read, so a listed .ZIP or .ARC keeps its own commands and gets the
// built-in ones only where it has none. A type not listed is appended while there is room: with
// nine others loaded, ZIP takes the tenth place and ARC is left out.
void add_builtins(archive_table& t) {
  bool zip = false, arc = false;
  for (archive_type& type : t.types) {
    const archive_type* b = type.ext == ".ZIP" ? &builtin_zip() : type.ext == ".ARC" ? &builtin_arc() : nullptr;
    if (!b) continue;
    (b == &builtin_zip() ? zip : arc) = true;
    for (int k = KIND_EXTRACT; k <= KIND_COMMENT; ++k)
      if (type.command[k].empty()) type.command[k] = b->command[k];
  }
  if (!zip && t.types.size() < ARCHIVE_TYPES_MAX) t.types.push_back(builtin_zip());
  if (!arc && t.types.size() < ARCHIVE_TYPES_MAX) t.types.push_back(builtin_arc());
}

// Returns the type's index, or -1 for no match. Both sides were upper-cased beforehand, so a plain
// comparison is enough.
int find_type(const archive_table& t, std::string_view name) {
  std::string ext = archive_extension(name);
  if (ext.empty()) return -1;
  for (std::size_t i = 0; i < t.types.size(); ++i)
    if (t.types[i].ext == ext) return int(i);
  return -1;
}

}  // namespace

archive_table compress_table_from(std::string_view text) {
  archive_table t;
  std::istringstream in{std::string(text)};
  std::string raw;
  // Points into the vector, whose elements may move when one is added. It is therefore cleared at
  // each header and set only after the new type is in. While it is null, command lines are
  // dropped.
  archive_type* current = nullptr;
  bool skipping = false;  // a repeated extension and its command lines
  while (std::getline(in, raw)) {
    std::string line = clean_line(raw);
    if (!line.empty() && line[0] == '.') {
      // A type ends at the next line that begins with '.'.
      current = nullptr;
      std::string ext = header_ext(line);
      if (ext.empty()) continue;
      // An eleventh type ends the loading as it stands, built-ins and all.
      if (t.types.size() >= ARCHIVE_TYPES_MAX) return t;
      bool known = false;
      for (const archive_type& type : t.types) known = known || type.ext == ext;
      skipping = known;
      if (known) continue;
      t.types.push_back(archive_type{ext, {}});
      current = &t.types.back();
      continue;
    }
    if (!current || skipping || line.empty()) continue;
    trim_spaces(line);
    if (line.size() < 2 || line[1] != '=') continue;
    int kind = kind_of(line[0]);
    if (kind < 0) continue;
    std::string tmpl = line.substr(2);
    if (tmpl.size() > ARCHIVE_TEMPLATE_MAX) tmpl.resize(ARCHIVE_TEMPLATE_MAX);
    // A later line with the same letter replaces the earlier one. A bare "L=" leaves the text
    // empty, which for ZIP and ARC brings the built-in command back.
    current->command[kind] = tmpl;
  }
  add_builtins(t);
  return t;
}

archive_table load_compress_lst(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return compress_table_from("");
  std::ostringstream all;
  all << f.rdbuf();
  return compress_table_from(all.str());
}

std::string archive_extension(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return upper(base.substr(dot));
}

int is_archive(archive_table& table, std::string_view name) {
  int i = find_type(table, name);
  if (i >= 0) {
    table.last_matched = i;
    return 1;
  }
  // A table filled by ten other types may lack ZIP or ARC. They still count as archives, but
  // last_matched keeps its old value because there is no index to store.
  std::string ext = archive_extension(name);
  return ext == ".ZIP" || ext == ".ARC" ? 1 : 0;
}

std::optional<std::string> archive_cmd(archive_table& table, std::string_view name, int kind) {
  int i = find_type(table, name);
  if (i < 0) return std::nullopt;
  table.last_matched = i;
  if (kind == KIND_EXT) return table.types[i].ext;
  if (kind < KIND_EXTRACT || kind > KIND_COMMENT) return std::string();
  std::string out;
  const std::string& tmpl = table.types[i].command[kind];
  // The name is copied in whole and not scanned again, so a "%s" inside it stays as it is.
  for (std::size_t p = 0; p < tmpl.size(); ++p) {
    if (tmpl[p] == '%' && p + 1 < tmpl.size() && tmpl[p + 1] == 's') {
      out += name;
      ++p;
    } else if (tmpl[p] == '%' && p + 1 < tmpl.size() && tmpl[p + 1] == '%') {
      out += '%';
      ++p;
    } else {
      out += tmpl[p];
    }
  }
  return out;
}

std::vector<std::string> template_argv(std::string_view tmpl, std::string_view arg) {
  // A name that begins with '-' is no option to the program.
  std::string safe(arg);
  if (!safe.empty() && safe[0] == '-') safe = "./" + safe;
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  // The loop runs one step past the end so that the last word is closed like the others. The flag,
  // not the word's length, decides whether a word is stored: several blanks in a row add nothing,
  // yet an empty name at "%s" still gives its own empty argument.
  for (std::size_t p = 0; p <= tmpl.size(); ++p) {
    if (p == tmpl.size() || tmpl[p] == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (tmpl[p] == '%' && p + 1 < tmpl.size() && tmpl[p + 1] == 's') {
      word += safe;
      ++p;
    } else if (tmpl[p] == '%' && p + 1 < tmpl.size() && tmpl[p + 1] == '%') {
      word += '%';
      ++p;
    } else {
      word += tmpl[p];
    }
  }
  return words;
}

std::vector<std::string> archive_argv(archive_table& table, std::string_view name, int kind) {
  int i = find_type(table, name);
  if (i < 0 || kind < KIND_EXTRACT || kind > KIND_COMMENT) return {};
  table.last_matched = i;
  return template_argv(table.types[i].command[kind], name);
}

std::string member_argument(std::string_view archive, std::string_view member) {
  if (archive_extension(archive) != ".ZIP") return std::string(member);
  std::string out;
  for (std::size_t i = 0; i < member.size(); ++i) {
    char c = member[i];
    // A class of one character matches just that character: "-x[1].txt" becomes "[-]x[[]1[]].txt".
    // A '-' further on needs no class.
    if (c == '*' || c == '?' || c == '[' || c == ']' || (i == 0 && c == '-')) out += std::string("[") + c + "]";
    else out += c;
  }
  return out;
}
