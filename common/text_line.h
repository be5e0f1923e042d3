#pragma once
// The one rule by which text lines are taken from a stream of bytes, used
// by read_text_line and by the remapdir reader.
#include <cstddef>
#include <string>

#include "common/text.h"

// NEXT(char&) gives the next byte, false at the end.  A line ends at a NUL,
// LF or ^Z (consumed with it), at the end of the bytes, or after MAX bytes
// (the rest comes next time).  LINE gets the text cut at its first CR, LF
// or ^Z; the answer is the count of bytes consumed (0: nothing was left).
template <class Next>
std::size_t take_text_line(std::string& line, std::size_t max, Next&& next) {
  line.clear();
  std::size_t consumed = 0;
  char c;
  while (line.size() < max && next(c)) {
    ++consumed;
    if (c == '\0' || c == '\n' || c == '\x1a') break;
    line += c;
  }
  cut_eol(line);
  return consumed;
}
