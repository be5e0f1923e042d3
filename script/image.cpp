/*
 * Turns script source into an image of canonical statements and reads that image back line by
 * line. load_script takes each source line through upper-casing, removal of blanks and comments,
 * and replacement of EQUATE names, and adds the result as one entry. Since this happens in a
 * single pass, an EQUATE name works only in the lines below its declaration. Errors in the
 * declarations are thrown inside and reach the caller as lines in load_error. Reading depends on
 * one shared position, which line_number_at and listing move and then put back.
 */
#include "script/image.h"

#include <charconv>

#include "common/ftext.h"
#include "common/text.h"

namespace script {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Decides where a name ends when aliases are replaced, so an alias COUNT is not found inside
// COUNT.2 or @COUNT.
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '.' || c == '_' || c == '@'; }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Upper case outside quotes only.
void upper_outside_quotes(std::string& text) {
  bool quoted = false;
  for (char& c : text) {
    if (c == '"') quoted = !quoted;
    else if (!quoted) c = to_upper(c);
  }
}

// Carries the message lines from refuse() up to load_script, which catches it and passes them on.
struct equate_error {
  std::vector<std::string> lines;
};

[[noreturn]] void refuse(std::vector<std::string> lines) { throw equate_error{std::move(lines)}; }

// The name must not be empty; declare_equate has refused that before. A name is also reserved
// without its '@', so both @TODAY and TODAY are refused.
bool reserved(const std::string& name, const std::vector<std::string>& at_names) {
  if (name[0] == '@') {
    if (name == "@TODAY" || name == "@INDEX") return true;
    for (const std::string& n : at_names)
      if (n == name) return true;
    return false;
  }
  if (name == "TODAY" || name == "INDEX") return true;
  for (const std::string& n : at_names)
    if (!n.empty() && n[0] == '@' && std::string_view(n).substr(1) == name) return true;
  return false;
}

void check_equate_name(const std::string& name, const std::vector<std::string>& at_names) {
  if (name[0] != '@') {
    if (!is_letter(name[0]))
      refuse({str_printf("EQUATE Error: \"%s\" does not start with Alpha or @", name.c_str())});
    for (char c : name)
      if (!is_name_char(c))
        refuse({str_printf("EQUATE Error: \"%s\" contains invalid character(s)", name.c_str())});
  }
  if (reserved(name, at_names))
    refuse({str_printf("Error: EQUATE:%s uses reserved keyword", name.c_str())});
}

// Longest name first: entry i and a later entry j change places when j's
// name is longer.
void sort_aliases(std::vector<alias>& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = i + 1; j < table.size(); ++j)
      if (table[j].name.size() > table[i].name.size()) std::swap(table[i], table[j]);
}

void declare_equate(const std::string& line, alias_tables& aliases,
                    const std::vector<std::string>& at_names) {
  // "COUNT=@TALLY7" splits at the '=', giving the name COUNT and the digits "7".
  const std::string rest = line.substr(7);  // behind "EQUATE:"
  std::vector<alias>* table = &aliases.tally;
  std::string_view kind = "=@TALLY";
  std::size_t at = rest.find(kind);
  if (at == std::string::npos) {
    table = &aliases.string;
    kind = "=@STRING";
    at = rest.find(kind);
  }
  const std::vector<std::string> invalid{"Error: Invalid EQUATE expression:", line};
  if (at == std::string::npos) refuse(invalid);
  const std::string name = rest.substr(0, at);
  const std::string_view digits = std::string_view(rest).substr(at + kind.size());
  int number = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The number must fill the rest of the line and lie in 0..99, so "7X", "100" and "-1" are all
  // refused.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number < 0 ||
      number > 99 || name.empty())
    refuse(invalid);
  if (name.size() > ALIAS_NAME_MAX)
    refuse({"Error: EQUATE length exceeds 30 character maximum:", line});
  check_equate_name(name, at_names);
  // Only the table of the same kind is searched for duplicates.
  for (const alias& a : *table)
    if (a.name == name) refuse({str_printf("Error: Duplicate EQUATE \"%s\"", name.c_str())});
  if (table->size() >= ALIAS_MAX)
    refuse({str_printf("Error: more than %zu EQUATE names for %s:", ALIAS_MAX, kind.data() + 1),
            line});
  table->push_back({name, number});
  sort_aliases(*table);
}

void substitute(std::string& line, const std::vector<alias>& table, const char* variable) {
  for (const alias& a : table) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = line.find(a.name, from);
      if (at == std::string::npos) break;
      const std::size_t after = at + a.name.size();
      // An occurrence counts only when no name character touches it on either side, and never
      // inside quotes.
      const bool whole = (at == 0 || !is_name_char(line[at - 1])) &&
                         (after == line.size() || !is_name_char(line[after]));
      if (!whole || inside_quotes(line, at)) {
        from = at + 1;
        continue;
      }
      // Each occurrence is looked at once: the search goes on behind the
      // variable put in, which may itself hold the alias's text.
      const std::string put = str_printf("%s%d", variable, a.number);
      line.replace(at, a.name.size(), put);
      // With alias T for tally 5, "T=T+1" first becomes "@TALLY5=T+1". The search goes on at
      // offset 7, finds the second T at 8 and gives "@TALLY5=@TALLY5+1".
      from = at + put.size();
    }
  }
}

}  // namespace

void canonical_statement(std::string& line) {
  normalise_line(line);
  // Kept because the upper-cased line is needed to recognise the keywords, while the text quoted
  // in LOG(, INPUT( and SYSTEM( has to keep its case: log( "Hi" ) becomes LOG("Hi").
  const std::string as_read = line;
  upper_statement(line);
  if (line.find('"') == std::string::npos) {
    remove_spaces(line);
    return;
  }
  if (contains(line, "LOG(") || contains(line, "INPUT(") || contains(line, "SYSTEM(")) {
    line = as_read;
    upper_outside_quotes(line);
  }
  remove_blanks_outside_quotes(line);
}

void cut_comment(std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted || c != '!') continue;
    // "!=" is the comparator, not the start of a comment.
    if (i + 1 < line.size() && line[i + 1] == '=') continue;
    // A '!' directly between two quoted texts, as in "A"!"B", stays as well.
    if (i > 0 && i + 1 < line.size() && line[i - 1] == '"' && line[i + 1] == '"') continue;
    line.resize(i);
    return;
  }
}

void substitute_aliases(std::string& line, const alias_tables& aliases) {
  substitute(line, aliases.tally, "@TALLY");
  substitute(line, aliases.string, "@STRING");
}

bool load_script(std::string_view source, const std::vector<std::string>& at_names,
                 script_image& image, alias_tables& aliases, load_error& error) {
  // Both results are emptied first; after a failure they may hold the part loaded so far.
  image = script_image{};
  aliases = alias_tables{};
  if (source.size() > SCRIPT_MAX_BYTES) {
    error.lines = {"Error: source file exceeds 64000 bytes\r\n"};
    return false;
  }
  std::size_t at = 0;
  auto next = [&](char& c) {
    if (at >= source.size()) return false;
    c = source[at++];
    return true;
  };
  std::string line;
  try {
    while (take_script_line(line, SOURCE_LINE_MAX, next) > 0) {
      canonical_statement(line);
      if (is_blank(line) || line[0] == '!') {
        // Blank lines, comments and EQUATE lines leave empty entries, which read_line passes over,
        // so line numbers count statements and not source lines.
        image.add_entry("");
        continue;
      }
      // A line starting with '!' was dealt with above, so at least one character is left for
      // line.back(). Cutting also has to come before the test for ELSE, which may have a comment
      // behind it.
      cut_comment(line);
      if (line == "ELSE") line = "}ELSE{";
      if (line.back() == ';') line.pop_back();
      // Done before the EQUATE test, so a declaration may name @INDEX5 and mean @TALLY5.
      for (std::size_t i = line.find("@INDEX"); i != std::string::npos; i = line.find("@INDEX", i))
        line.replace(i, 6, "@TALLY");
      if (line.starts_with("EQUATE:")) {
        declare_equate(line, aliases, at_names);
        image.add_entry("");
        continue;
      }
      // Replacement can lengthen a statement past the limit, so the length is tested afterwards
      // and the message shows the line as it was before.
      const std::string before = line;
      substitute_aliases(line, aliases);
      if (line.size() > STATEMENT_MAX)
        refuse({str_printf("Error: statement longer than %zu characters with its EQUATE names:",
                           STATEMENT_MAX),
                before});
      image.add_entry(line);
    }
  } catch (equate_error& e) {
    error.lines = std::move(e.lines);
    return false;
  }
  image.seek(0);
  return true;
}

std::size_t script_image::read_line(std::string& line, std::size_t limit) {
  // Zero bytes ahead of the line are skipped without being counted, so a result of 0 means that
  // the image is at its end.
  line.clear();
  while (position_ < length() && bytes_[position_] == '\0') ++position_;
  std::size_t used = 0;
  while (used < limit && position_ < length()) {
    const char c = bytes_[position_++];
    ++used;
    if (c == '\0' || c == '\n' || c == '\x1a') break;
    line += c;
  }
  // The limit was reached before any end of line, so the piece is returned as it is and the next
  // call reads on from there.
  if (used == limit && line.size() == limit) return used;
  normalise_line(line);
  return used;
}

std::uint32_t script_image::line_number_at(std::uint32_t position) {
  const std::uint32_t kept = position_;
  position_ = 0;
  std::uint32_t count = 0;
  std::string line;
  std::uint32_t found = 0;
  while (read_line(line, STATEMENT_READ) > 0) {
    ++count;
    if (position_ >= position) {
      found = count;
      break;
    }
  }
  position_ = kept;
  return found;
}

std::string script_image::listing(bool numbered) {
  const std::uint32_t kept = position_;
  position_ = 0;
  std::string out, line;
  // Numbered by the same reading as line_number_at, so the numbers agree with those in error
  // messages.
  for (std::uint32_t n = 1; read_line(line, STATEMENT_READ) > 0; ++n) {
    if (numbered) out += std::to_string(n) + ": ";
    out += line;
    out += "\r\n";
  }
  position_ = kept;
  return out;
}

}  // namespace script
