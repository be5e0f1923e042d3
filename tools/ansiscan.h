#pragma once
// ansiscan: reports the ANSI escape sequences of a text or display file,
// above all those that re-map keyboard keys.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Room of the scanner's working buffers; longer texts are cut there.
inline constexpr std::size_t kSeqRoom = 1023;     // one sequence's text
inline constexpr std::size_t kParamRoom = 50;     // parameters of one sequence
inline constexpr std::size_t kPieceRoom = 511;    // one parameter's text
inline constexpr std::size_t kRenderRoom = 767;   // a re-mapping's rendering

struct ScanTotals {
  std::uint32_t sequences = 0;
  std::uint32_t remaps = 0;
  std::uint64_t bytes = 0;
};

// The parameters of a sequence text (its final letter, when there, left
// out): pieces split at ';', a leading '=' or '?' skipped, each a decimal
// number (blanks skipped, one sign, digits; none gives 0).  An empty text
// has none; at most kParamRoom are kept.
[[nodiscard]] std::vector<int> parse_params(std::string_view text);

[[nodiscard]] std::string char_key_name(int code);
[[nodiscard]] std::string ext_key_name(int code);
// The replacement list of a re-mapping as text.
[[nodiscard]] std::string render_remap(std::string_view list);
// The description line of re-mapping text SEQ ("" when it has none).
[[nodiscard]] std::string describe_remap(std::string_view seq);

// Scans DATA, writing the report lines of each sequence to OUT (only the
// re-mapping lines when REPORT_ONLY).
[[nodiscard]] ScanTotals scan_ansi(std::string_view data, bool report_only, std::ostream& out);

// The whole program: ARGS are the arguments after the program name.
// Returns the exit code (0 clean, 1 help, 2 refused, 3 sequences, 4 re-map).
[[nodiscard]] int ansiscan(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
