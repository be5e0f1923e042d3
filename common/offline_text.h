#pragma once
// The text routines of the offline mail programs (the exporter, the
// reader and the importer): packets are keyword text read line by line.
#include <cstddef>
#include <string>
#include <string_view>

// Cut at the first CR, then at the first LF; every tab becomes a blank;
// then cut at the first ^Z.
void clean_line(std::string& text);
// A blank text stays; otherwise blanks trimmed at both ends and every
// pair of blanks made one until none is left.
void collapse_blanks(std::string& text);

// One line of a packet held in memory, from POS on: at most MAX bytes; a
// line ends at LF, ^Z, NUL or the end; then cleaned.  POS moves past what
// was taken; false when nothing was left.
[[nodiscard]] bool take_packet_line(std::string_view bytes, std::size_t& pos, std::string& line,
                                    std::size_t max = 100);
