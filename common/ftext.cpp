/*
 * Edits script text in place and reads it line by line. The quote state starts closed in each
 * call, so an unclosed quote does not reach into the next line. The readers give take_line a
 * source that fetches one byte at a time from the handle.
 */
#include "common/ftext.h"

#include "common/file_layer.h"
#include "common/text.h"

bool inside_quotes(std::string_view text, std::size_t pos) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i)
    if (text[i] == '"') ++quotes;
  return quotes % 2 == 1;
}

void trim_blanks(std::string& text) {
  if (is_blank(text)) return;
  text.erase(0, text.find_first_not_of(' '));
  text.resize(text.find_last_not_of(' ') + 1);
}

void squeeze_blanks(std::string& text) {
  if (is_blank(text)) return;
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    // A quoted blank is not mistaken for the previous one, since the closing quote stands between
    // them.
    if (c == ' ' && !quoted && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  text = std::move(out);
}

void remove_blanks_outside_quotes(std::string& text) {
  if (is_blank(text) || text.find('"') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) continue;
    out += c;
  }
  text = std::move(out);
}

void normalise_line(std::string& text) {
  cut_eol(text);
  for (char& c : text)
    if (c == '\t') c = ' ';
  squeeze_blanks(text);
  trim_blanks(text);
}

void upper_statement(std::string& text) {
  bool quoted = false;
  bool comparison = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '=' && !quoted && i > 0) {
      const char before = text[i - 1];
      // For "==" the first sign clears the flag and the second sets it again; for "@x=" it stays
      // clear and the quoted value keeps its case.
      comparison = before == '=' || before == '>' || before == '<' || before == '!';
    } else if (!quoted || comparison) {
      text[i] = to_upper(c);
    }
  }
}

std::size_t read_line_from(std::string& line, std::size_t max, int handle, void (*clean)(std::string&)) {
  return take_line(line, max, [handle](char& c) {
    std::size_t got = 0;
    // A read error ends the line just as the end of the file does.
    return file_read(handle, &c, 1, got) == platform::NO_ERROR && got == 1;
  }, clean);
}

std::size_t read_line(std::string& line, std::size_t max, int handle) {
  return read_line_from(line, max, handle, normalise_line);
}
