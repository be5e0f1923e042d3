#pragma once
// The script's variables and the text evaluators every binding shares:
// subscripts resolved into plain names, the arithmetic folded strictly left
// to right in unsigned 32 bits, the comparisons of IF and WHILE, and the
// LOG formatter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace script {

inline constexpr int VAR_COUNT = 100;
inline constexpr std::size_t STRING_VAR_MAX = 100;
// The LOG formatter's output room.
inline constexpr std::size_t LOG_TEXT_MAX = 251;

struct script_vars {
  std::array<std::int32_t, VAR_COUNT> tally{};
  std::array<std::string, VAR_COUNT> string;
  std::int16_t resultcode = 0;
  std::uint32_t thisrec = 0, hirec = 0, lorec = 0;
  // Post-increment marks: 0, '+' or '-' per @TALLY.
  std::array<char, VAR_COUNT> pending{};
  bool pending_set = false;

  // The start of a pass: every @TALLY 0, every @STRING empty.
  void reset_pass() {
    tally.fill(0);
    for (auto& s : string) s.clear();
    clear_pending();
  }
  void clear_pending() {
    pending.fill(0);
    pending_set = false;
  }
};

// A signed 32-bit number read as the scripts read them: leading blanks, a
// sign, the digits taken unsigned modulo 2^32 and then as signed (so
// "4294967294" is -2).  No digit gives 0.
[[nodiscard]] std::int32_t read_number(std::string_view text);

// Rewrites every @TALLY[...] and @STRING[...] of STATEMENT into the plain
// name, doing pre-increments at once and noting post-increments.  False
// when an index or the index variable's value is outside 0..99; STATEMENT
// then holds the text as far as it was rewritten.
[[nodiscard]] bool resolve_subscripts(std::string& statement, script_vars& vars);

// Applies and clears the post-increment marks.
void apply_pending(script_vars& vars);

// Folds the operators outside quotes, left to right, in place.
void evaluate_arithmetic(std::string& text);

// The evaluated condition of IF or WHILE: 1 true, 0 false.
[[nodiscard]] int compare_condition(std::string text);

// The LOG form of a database field at the start of TEXT: appended to OUT,
// the answer the length of the name matched (0 when TEXT begins with none
// of the database's field names).
using log_field = std::function<std::size_t(std::string_view text, std::string& out)>;

// The output text of a LOG argument list (the text behind "LOG(").
[[nodiscard]] std::string log_format(std::string_view args, const script_vars& vars, std::uint32_t today,
                                     const log_field& field);

}  // namespace script
