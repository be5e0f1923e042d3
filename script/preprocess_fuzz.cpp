// Fuzzes the script preprocessor.  The input is a script.
//  - A script within the size limit either loads or is refused with an
//    error message; one over it is always refused.
//  - The image keeps one entry per source line piece: it never holds more
//    entries than the source has bytes (plus one).
//  - No stored statement is longer than the limit or holds a blank
//    outside quotes, a line end or a lower-case letter outside quotes.
//  - Reading the image gives each statement once, in order (cleaned);
//    every statement's line number is its ordinal, and the numbered
//    listing has one line per statement.
//  - Cleaning a stored statement without quotes once more changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/ftext.h"
#include "script/image.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a) {
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(a.size()), a.data());
  std::abort();
}

const std::vector<std::string> NAMES{"@LASTNAME", "@FIRSTNAME", "@EXPDATE", "@SUBJECT"};

void check_statement(const std::string& s) {
  if (s.size() > script::STATEMENT_MAX) fail("statement too long", s);
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' || c == '\x1a' || c == '\r') fail("line end in a statement", s);
    if (!quoted && (c == ' ' || c == '\t')) fail("blank outside quotes", s);
    if (!quoted && c >= 'a' && c <= 'z') fail("lower case outside quotes", s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  script::script_image image;
  script::alias_tables aliases;
  script::load_error error;
  const bool ok = script::load_script(source, NAMES, image, aliases, error);
  if (size > script::SCRIPT_MAX_BYTES && ok) fail("oversized script loaded", "");
  if (!ok) {
    if (error.lines.empty() || error.lines[0].empty()) fail("refused without a message", source);
    return 0;
  }
  if (aliases.tally.size() > script::ALIAS_MAX || aliases.string.size() > script::ALIAS_MAX)
    fail("too many aliases", source);

  std::vector<std::string> entries;
  std::string cur;
  for (char c : image.bytes()) {
    if (c == '\0') {
      entries.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) fail("image does not end with an entry", cur);
  if (entries.size() > size + 1) fail("more entries than source bytes", source);

  std::vector<std::string> statements;
  for (const std::string& e : entries) {
    if (e.empty()) continue;
    check_statement(e);
    statements.push_back(e);
  }

  // Each statement comes in one read, or in parts of a read's length.
  image.seek(0);
  std::string line;
  std::size_t n = 0;
  auto next = [&](const std::string& want) {
    const std::uint32_t before = image.tell();
    if (image.read_line(line, script::STATEMENT_READ) == 0) fail("statement missing", want);
    if (image.tell() <= before) fail("read did not move on", line);
    ++n;
    if (image.line_number_at(image.tell()) != n) fail("line number is not the ordinal", line);
    if (line != want) fail("statement read back differs", line);
  };
  for (const std::string& s : statements) {
    std::string again = s;
    script::canonical_statement(again);
    if (again != s && s.find('"') == std::string::npos) fail("cleaning twice changed it", s);
    if (s.size() < script::STATEMENT_READ) {
      // A whole entry is read cleaned (a ';' cut behind an open quote may
      // have left a blank at its end); one that fills the read is a part,
      // given as stored.
      std::string whole = s;
      normalise_line(whole);
      next(whole);
      continue;
    }
    if (s.size() == script::STATEMENT_READ) {
      next(s);
      continue;
    }
    next(s.substr(0, script::STATEMENT_READ));
    std::string rest = s.substr(script::STATEMENT_READ);
    normalise_line(rest);
    next(rest);
  }
  if (image.read_line(line, script::STATEMENT_READ) != 0) fail("more statements than entries", line);
  if (image.tell() != image.length()) fail("reading stopped before the end", source);

  const std::string listing = image.listing(true);
  std::size_t lines = 0;
  for (std::size_t at = listing.find("\r\n"); at != std::string::npos; at = listing.find("\r\n", at + 2))
    ++lines;
  if (lines != n) fail("listing misses statements", listing);
  return 0;
}
