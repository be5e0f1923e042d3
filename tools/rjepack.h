#pragma once
// rjepack: what a remote job runs to hand its output files to its caller.
// "RJEPACK x IDnum EXPdays file1 [file2 ...]" packs the files, each of
// which must lie in the node's RJE or work directory, into one new
// archive "U<id>@<n>.zip" (or ".arc" by the user's COMPRESS) of the RJE
// area, and records it as a private file of base 0 expiring EXPdays
// after today.  Run for a caller (TARN_CALLER_ID set) it packs only for
// that caller.
#include <ostream>
#include <string>
#include <vector>

namespace tools {

inline constexpr int RJEPACK_NODES = 17;
inline constexpr int RJEPACK_DAYS_MAX = 30;

// The whole program.  Exit code 0 when at least one file was packed and
// recorded (or no file was named); 1 on wrong use, an unreadable
// configuration or user file, an ID out of range or not the caller's, a
// file.dat that cannot be opened, or when nothing could be packed.
[[nodiscard]] int rjepack(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
