#pragma once
// usechart: how much the system was used this year, from usechart.dat: a
// chart of callers per day for every month so far, and for a day the user
// types, callers and average call length per hour.  Run by the sysop, or
// by the session as a caller's child program (its keys on standard input).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/usage_rec.h"

namespace tools {

struct usage_counts {
  std::uint16_t callers[13][32][24] = {};
  std::uint32_t seconds[13][32][24] = {};
};

// A day's callers as one character: "0" below 5, else the base-36 digit of
// (callers + 5) / 10, at most "Z".
[[nodiscard]] char chart_symbol(unsigned callers);
// Counts R when it is of NODE (0: every node) and of YEAR; a record whose
// start or stop date or start hour is out of range is skipped.  True when
// it counted.
bool count_usage(usage_counts& c, const usage_rec& r, int node, int year);

struct chart_options {
  bool colour = false;
  char dateformat = 'U';
  int year = 0, month = 0, day = 0;  // today
};
[[nodiscard]] std::string month_chart(const usage_counts& c, const chart_options& o);
[[nodiscard]] std::string hour_chart(const usage_counts& c, int month, int day, int year, const chart_options& o);

// The whole program: ARGS after the program's name, keys read from IN_FD.
[[nodiscard]] int usechart(const std::vector<std::string>& args, int in_fd, std::ostream& out);

}  // namespace tools
