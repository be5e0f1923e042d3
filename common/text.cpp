/*
 * Edits byte texts in place and builds new ones from a format or from a directory and a name. The
 * buffer forms of the space routines go through edit_buffer, which edits a std::string copy and
 * writes it back, while the case routines and cut_eol walk the buffer itself. add_commas and
 * ordinal_suffix lengthen their text and so have no buffer form.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Runs an in-place std::string edit on a zero-terminated buffer.  The edits
// routed here never make a text longer, so the result always fits.
template <class Edit>
void edit_buffer(char* text, Edit edit) {
  if (text == nullptr) return;
  std::string s(text);
  edit(s);
  // The extra byte is the terminating NUL, without which the tail of the longer old text would
  // show.
  std::memcpy(text, s.c_str(), s.size() + 1);
}

}  // namespace

int find_substr(std::size_t start, std::string_view text, std::string_view pattern) {
  // The start is compared with the size before the subtraction, which is unsigned and would wrap
  // round.
  if (pattern.empty() || start > text.size() || pattern.size() > text.size() - start) return -1;
  std::size_t at = text.find(pattern, start);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void upper_string(std::string& text) {
  for (char& c : text) c = to_upper(c);
}
void upper_string(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) *text = to_upper(*text);
}
void lower_string(std::string& text) {
  for (char& c : text) c = to_lower(c);
}
void lower_string(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) *text = to_lower(*text);
}

void squeeze_once(std::string& text) {
  std::size_t at = text.find("  ");
  if (at != std::string::npos) text.erase(at, 1);
}
void squeeze_once(char* text) { edit_buffer(text, [](std::string& s) { squeeze_once(s); }); }

void squeeze_spaces(std::string& text) {
  // Keeps the first space of each run, so at most one is left at either end: "  x   y  " becomes "
  // x y " and then "x y".
  auto last = std::unique(text.begin(), text.end(),
                          [](char a, char b) { return a == ' ' && b == ' '; });
  text.erase(last, text.end());
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
}
void squeeze_spaces(char* text) { edit_buffer(text, [](std::string& s) { squeeze_spaces(s); }); }
void trim_spaces(std::string& text) { squeeze_spaces(text); }
void trim_spaces(char* text) { squeeze_spaces(text); }

void remove_spaces(std::string& text) { std::erase(text, ' '); }
void remove_spaces(char* text) { edit_buffer(text, [](std::string& s) { remove_spaces(s); }); }

bool is_blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

void cut_eol(std::string& text) {
  // Each search sees what the one before left, so the text ends at whichever of the three came
  // first: "a\nb\rc" is cut to "a\nb" and then to "a".
  for (char end : {'\r', '\n', '\x1a'}) {
    std::size_t at = text.find(end);
    if (at != std::string::npos) text.resize(at);
  }
}
void cut_eol(char* text) {
  if (text == nullptr) return;
  for (char end : {'\r', '\n', '\x1a'}) {
    char* at = std::strchr(text, end);
    if (at != nullptr) *at = '\0';
  }
}

void add_commas(std::string& text) {
  // The run of digits ends the text; it may begin the text too (a bare
  // number), in which case the whole text is the number.
  std::size_t first = text.size();
  while (first > 0 && is_digit(text[first - 1])) --first;
  if (first == text.size()) return;
  std::string digits = text.substr(first);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits still to come, itself included, are a multiple
    // of three: in 1234567 at i = 1 and i = 4. The test for i > 0 keeps 123456 from starting with
    // one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  text.replace(first, std::string::npos, grouped);
}

void ordinal_suffix(std::string& text) {
  if (text.empty() || !is_digit(text.back())) return;
  // The commas must come first, since add_commas wants the text to end in a digit.
  add_commas(text);
  // The teens: the digit before the last is a '1'.  A bare "11" counts as
  // well, not only a number behind a label.
  if (text.size() >= 2 && text[text.size() - 2] == '1') {
    text += "th";
    return;
  }
  switch (text.back()) {
    case '1': text += "st"; break;
    case '2': text += "nd"; break;
    case '3': text += "rd"; break;
    default: text += "th"; break;
  }
}

std::string str_vprintf(const char* fmt, std::va_list ap) {
  std::va_list again;
  // The measuring pass uses up ap, so the writing pass needs a copy of its own.
  va_copy(again, ap);
  int len = std::vsnprintf(nullptr, 0, fmt, ap);
  std::string text;
  // A format error (negative) and an empty result both give an empty text.
  if (len > 0) {
    text.resize(static_cast<std::size_t>(len) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(len));
  }
  va_end(again);
  return text;
}

std::string str_printf(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string text = str_vprintf(fmt, ap);
  va_end(ap);
  return text;
}

std::string dir_file(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
  p += name;
  return p;
}
