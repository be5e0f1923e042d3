#pragma once
// prockill: ends one process, or a process with all its descendants.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// The value of a hexadecimal text, read from its last character to its
// first: 1-9 and A-F (either case) count with their values, every other
// character as 0.  The text is upper-cased in place.  The result is a whole
// number (large values stop growing at INT64_MAX / 16 and are then refused
// as process numbers anyway).
[[nodiscard]] std::int64_t hexval(std::string& text);

// The process number in ARG: "X..." hexadecimal, else decimal (blanks and
// tabs skipped, one sign, digits up to the first other character; none
// gives 0).  False when ARG begins with a letter other than X.
[[nodiscard]] bool parse_pid(const std::string& arg, std::int64_t& pid);

// The whole program: ARGS are the arguments after the program name; what it
// prints goes to OUT.  Returns the exit code: 0 ended, 1 usage, 2 refused.
[[nodiscard]] int prockill(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
