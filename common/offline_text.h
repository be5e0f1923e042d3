#pragma once
// The text routines of the offline mail programs (the exporter, the
// reader and the importer): packets are keyword text read line by line.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/ftext.h"

// (upper_string is the one of common/text.h.)

// Cut at the first CR, then at the first LF; every tab becomes a blank;
// then cut at the first ^Z.
void clean_line(std::string& text);
// A blank text stays; otherwise blanks trimmed at both ends and every
// pair of blanks made one until none is left.
void collapse_blanks(std::string& text);

// A packet's keywords are found anywhere in a line: whether LINE holds
// KEY, and the text after its first KEY ("" without one).
[[nodiscard]] inline bool has_keyword(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}
[[nodiscard]] inline std::string after_keyword(std::string_view line, std::string_view key) {
  const auto p = line.find(key);
  return p == std::string_view::npos ? std::string() : std::string(line.substr(p + key.size()));
}

// One line of a packet held in memory, from POS on: at most MAX bytes; a
// line ends at LF, ^Z, NUL or the end; then cleaned.  POS moves past what
// was taken; false when nothing was left.
[[nodiscard]] bool take_packet_line(std::string_view bytes, std::size_t& pos, std::string& line,
                                    std::size_t max = 100);

// One line from a stream of bytes, as take_script_line but cleaned with
// clean_line only: runs of blanks and blanks at either end stay as read.
// NEXT(char&) gives the next byte, false at the end; the line ends at a
// NUL, LF or ^Z (consumed with it) or at the end; the answer is the bytes
// consumed (0: nothing was left).  After MAX bytes without an end the
// answer is MAX and LINE holds them uncleaned; the rest comes next call.
template <class Next>
std::size_t take_offline_line(std::string& line, std::size_t max, Next&& next) {
  return take_line(line, max, next, clean_line);
}

// take_offline_line over the file HANDLE from its position.
[[nodiscard]] std::size_t read_offline_line(std::string& line, std::size_t max, int handle);

// Standard output and standard error flushed and closed, then the process
// ends, all its threads, with CODE.
[[noreturn]] void close_and_exit(int code);
