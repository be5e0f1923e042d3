#pragma once
// The text rules of a STARTUP file: how a line is read and cleaned, how a
// keyword's value is taken from it and the forms in which a value is
// checked.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "common/text.h"

inline constexpr std::size_t STARTUP_LINE_MAX = 100;

// Reads the next line: up to LF, NUL, ^Z or the end of the file (the ending
// byte is consumed), or 100 bytes without such an ending.  Answers false at
// the end of the file.  The line comes back cleaned.
bool read_startup_line(std::istream& in, std::string& line);

// Cut at CR, LF, ^Z; TAB -> blank; then squeeze.
[[nodiscard]] std::string clean_line(std::string_view raw);

// Every run of blanks becomes one blank; a leading and a trailing blank go.
[[nodiscard]] std::string squeeze(std::string_view s);

// The text after the first ':' (the whole line without one), up to the
// first ';'.
[[nodiscard]] std::string_view value_of(std::string_view line);

// The value forms.
[[nodiscard]] std::string blank_free(std::string_view v);
// First character of the blank-free value, lowered / raised when a letter;
// 0 for an empty value.
[[nodiscard]] char lower_letter(std::string_view v);
[[nodiscard]] char upper_letter(std::string_view v);

// A decimal number from the start of the text, with an optional sign, up to
// the first non-digit.  `value` is exact (saturated far beyond any field);
// `bits` keeps the low 64 bits for fields that take a number modulo their
// width.
struct startup_number {
  bool has_digits = false;   // at least one digit after the optional sign
  std::int64_t value = 0;
  std::uint64_t bits = 0;
};
[[nodiscard]] startup_number read_number(std::string_view v);

[[nodiscard]] bool all_digits(std::string_view v);
[[nodiscard]] inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
