#pragma once
// Small text helpers used everywhere in the programs.  Texts are byte
// strings; case rules cover the ASCII letters only.  The routines change
// their text in place; each has a std::string form and, where the text can
// only shrink, a form for a zero-terminated buffer (record fields, buffers
// read from files).
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// Index of the first PATTERN in TEXT at or after START, else -1.  An empty
// pattern, a start past the end and a pattern longer than the rest all
// give -1.  Case matters.
[[nodiscard]] int find_substr(std::size_t start, std::string_view text, std::string_view pattern);

// ASCII letters only; every other byte is returned as it is.
[[nodiscard]] constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
[[nodiscard]] constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

void upper_string(std::string& text);
void upper_string(char* text);
void lower_string(std::string& text);
void lower_string(char* text);

// The first pair of spaces becomes one space.
void squeeze_once(std::string& text);
void squeeze_once(char* text);

// Every run of spaces becomes one space; then one leading and one trailing
// space are dropped.  trim_spaces is the same routine under its other name.
void squeeze_spaces(std::string& text);
void squeeze_spaces(char* text);
void trim_spaces(std::string& text);
void trim_spaces(char* text);

// Removes every space.
void remove_spaces(std::string& text);
void remove_spaces(char* text);

// True when the text is empty or holds only spaces.
[[nodiscard]] bool is_blank(std::string_view text);

// Cuts the text at its first CR, then at its first LF, then at its first ^Z.
void cut_eol(std::string& text);
void cut_eol(char* text);

// Puts "," between the groups of three digits of the run of digits that
// ends the text ("Callers: 1234567" -> "Callers: 1,234,567").  A text that
// does not end in a digit is left alone.
void add_commas(std::string& text);

// add_commas, then the English ordinal ending: "st", "nd", "rd" or "th"
// by the last digit, "th" for the teens ("You are the 1011" ->
// "You are the 1,011th").  A text that is empty or does not end in a digit
// is left alone.
void ordinal_suffix(std::string& text);

// A file NAME in the directory DIR: a backslash goes between them only when
// DIR is not empty and does not already end in '\' or '/'.
[[nodiscard]] std::string dir_file(std::string_view dir, std::string_view name);

// printf into a string of whatever length the text needs (no fixed buffer).
[[nodiscard]] std::string str_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] std::string str_vprintf(const char* fmt, std::va_list ap);
