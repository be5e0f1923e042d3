#pragma once
// The line routines of the script interpreter and the utilities: lines of
// scripts and configuration-style text files are read, cleaned and taken
// apart with these.  Only the blank (32) is white space once a line is
// cleaned; a character stands inside quotes when an odd number of double
// quotes comes before it.
#include <cstddef>
#include <string>
#include <string_view>

// True when the character at POS of TEXT stands inside double quotes.
[[nodiscard]] bool inside_quotes(std::string_view text, std::size_t pos);

// Leading and trailing blanks removed; a blank text stays as it is.
void trim_blanks(std::string& text);
// Every run of two or more blanks outside quotes becomes one blank; a blank
// text stays as it is.
void squeeze_blanks(std::string& text);
// Every blank outside quotes removed, but only in a text that holds a
// double quote (and is not blank).
void remove_blanks_outside_quotes(std::string& text);
// Cut at the first CR, then LF, then ^Z; TAB to blank; squeeze_blanks;
// trim_blanks.
void normalise_line(std::string& text);
// Upper case outside quotes, and inside quotes while the last '=' outside
// quotes belonged to a comparison ("==", ">=", "<=", "!=") or before any
// '=': quoted text on the right of an assignment keeps its case.
void upper_statement(std::string& text);

// One line from a stream of bytes: NEXT(char&) gives the next byte, false
// at the end.  The line ends at a NUL, LF or ^Z (consumed with it) or at
// the end of the bytes, and is then cleaned with CLEAN; the answer is the
// bytes consumed (0: nothing was left).  After MAX bytes without an end the
// answer is MAX and LINE holds those bytes as they came: the rest of the
// line comes with the next call.
template <class Next>
std::size_t take_line(std::string& line, std::size_t max, Next&& next, void (*clean)(std::string&)) {
  line.clear();
  std::size_t consumed = 0;
  char c;
  while (consumed < max) {
    if (!next(c)) break;
    ++consumed;
    if (c == '\0' || c == '\n' || c == '\x1a') break;
    line += c;
  }
  if (consumed == max && line.size() == max) return consumed;
  clean(line);
  return consumed;
}

// take_line over the file HANDLE from its position.
[[nodiscard]] std::size_t read_line_from(std::string& line, std::size_t max, int handle,
                                         void (*clean)(std::string&));

// A script's line: take_line cleaned with normalise_line.
template <class Next>
std::size_t take_script_line(std::string& line, std::size_t max, Next&& next) {
  return take_line(line, max, next, normalise_line);
}

// take_script_line over the file HANDLE from its position.
[[nodiscard]] std::size_t read_line(std::string& line, std::size_t max, int handle);
