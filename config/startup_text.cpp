/*
 * Turns the raw bytes of a STARTUP file into clean lines, and a line into a value that can be
 * checked. read_startup_line collects bytes up to an ending and has them cleaned, with squeeze as
 * the last step. value_of then cuts the value out of such a line, and the remaining functions read
 * letters or numbers from it. Nothing is kept between calls except the stream's position.
 */
#include "config/startup_text.h"

namespace {
constexpr char CTRL_Z = 26;
}

bool read_startup_line(std::istream& in, std::string& line) {
  std::string raw;
  std::streambuf* sb = in.rdbuf();
  bool any = false;
  while (raw.size() < STARTUP_LINE_MAX) {
    int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n' || c == 0 || c == CTRL_Z) {
      line = clean_line(raw);
      return true;
    }
    raw.push_back(static_cast<char>(c));
  }
  if (!any) return false;
  // A full line without an ending is only squeezed.
  line = raw.size() == STARTUP_LINE_MAX ? squeeze(raw) : clean_line(raw);
  return true;
}

std::string clean_line(std::string_view raw) {
  std::string s(raw.substr(0, raw.find('\r')));
  s = s.substr(0, s.find('\n'));
  s = s.substr(0, s.find(CTRL_Z));
  for (char& c : s)
    if (c == '\t') c = ' ';
  return squeeze(s);
}

std::string squeeze(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view value_of(std::string_view line) {
  std::size_t colon = line.find(':');
  std::string_view v = colon == std::string_view::npos ? line : line.substr(colon + 1);
  return v.substr(0, v.find(';'));
}

std::string blank_free(std::string_view v) {
  std::string out;
  for (char c : v)
    if (c != ' ') out.push_back(c);
  return out;
}

char lower_letter(std::string_view v) {
  std::string b = blank_free(v);
  return b.empty() ? '\0' : to_lower(b[0]);
}

char upper_letter(std::string_view v) {
  std::string b = blank_free(v);
  return b.empty() ? '\0' : to_upper(b[0]);
}

startup_number read_number(std::string_view v) {
  constexpr std::int64_t CAP = 1'000'000'000'000'000'000;  // beyond any field
  startup_number n;
  std::size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  std::int64_t mag = 0;
  std::uint64_t bits = 0;
  for (; i < v.size() && is_digit(v[i]); ++i) {
    n.has_digits = true;
    int d = v[i] - '0';
    bits = bits * 10 + static_cast<std::uint64_t>(d);
    // Up to 18 significant digits stay exact; a 19th sets mag to CAP, where it stays, so it cannot
    // overflow. bits wraps instead.
    mag = mag >= CAP / 10 ? CAP : mag * 10 + d;
  }
  n.value = neg ? -mag : mag;
  // Two's complement by hand: -129 leaves 127 in the low byte.
  n.bits = neg ? ~bits + 1 : bits;
  return n;
}

// An empty text passes, so a caller that needs digits must test the length too.
bool all_digits(std::string_view v) {
  for (char c : v)
    if (!is_digit(c)) return false;
  return true;
}
