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
#include <vector>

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

// A statement's text once its names were replaced by their values.  What
// a value put in (the inside of a text or character literal) is inert:
// whatever it holds, it is never a quote, an operator, a comparator or a
// digit of the statement.
struct marked_text {
  std::string text;
  std::vector<bool> inert;  // one per character of text

  marked_text() = default;
  explicit marked_text(std::string t) : text(std::move(t)), inert(text.size(), false) {}
  // Appends S, inert or the statement's own.
  void append(std::string_view s, bool value = false);
  // Appends a literal: the inside of "..." or '.' inert.
  void append_literal(std::string_view literal);
  // Character I is C and the statement's own.
  [[nodiscard]] bool own(std::size_t i, char c) const { return i < text.size() && !inert[i] && text[i] == c; }
  // The first occurrence of WHAT at or after FROM that is wholly the
  // statement's own; npos when none.
  [[nodiscard]] std::size_t find(std::string_view what, std::size_t from = 0) const;
  // Replaces LEN characters at AT by WITH, the statement's own.
  void replace(std::size_t at, std::size_t len, std::string_view with);
};

// Folds the operators outside quotes, left to right, in place.
void evaluate_arithmetic(marked_text& text);
void evaluate_arithmetic(std::string& text);

// The evaluated condition of IF or WHILE: 1 true, 0 false.
[[nodiscard]] int compare_condition(marked_text text);
[[nodiscard]] int compare_condition(std::string text);

// The LOG form of a database field at the start of TEXT: appended to OUT,
// the answer the length of the name matched (0 when TEXT begins with none
// of the database's field names).
using log_field = std::function<std::size_t(std::string_view text, std::string& out)>;

// The output text of a LOG argument list (the text behind "LOG(").
[[nodiscard]] std::string log_format(std::string_view args, const script_vars& vars, std::uint32_t today,
                                     const log_field& field);

}  // namespace script
