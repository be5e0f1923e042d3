#pragma once
// stoptarn and rjestop: flag files in each node's SESSION_DIR that take
// nodes out of service (stoptarn.<n>, read by tarn) or stop the job
// monitors (rjestop.<n>, read by rjewatch) for a while, then are removed.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr int kMaxNode = 17;

// "6.00D2" and the like cut before the first letter ("6.00").
[[nodiscard]] std::string cut_version(std::string_view version);

// SESSION_DIR with the flag's name: a backslash added when missing.
[[nodiscard]] std::string flag_path(std::string_view session_dir, std::string_view flag, int node);

// The programs: ARGS are the arguments after the program name; the
// configurations are read from the current directory.  Exit code 0 after
// the flags were written and removed again, 1 otherwise.
[[nodiscard]] int stoptarn(const std::vector<std::string>& args, std::ostream& out);
[[nodiscard]] int rjestop(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
