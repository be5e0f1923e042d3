// The conditions of B and K.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "session/display/display.h"

namespace {

// Decides whether a condition such as (N1>=5); holds. test_condition drops the brackets, stops at
// the first semicolon, and reads left operand, operator and right operand in that order, with one
// index moving through the text. Two texts compare without regard to case, and any other pair
// compares as 32-bit numbers. A missing operand counts as the number 0, and an unknown operator
// makes the condition false.
struct operand {
  bool is_text = false;
  std::string value;  // the text, or the number's digits
};

std::size_t take_digits(const std::string& s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i - start;
}

int var_number(const std::string& s, std::size_t start, std::size_t end) {
  // Three digits at most keep atoi far from overflow. A number from DISPLAY_VARS up gives -1 as a
  // missing one does, which read_operand turns into 0 or an empty text.
  if (start == end || end - start > 3) return -1;
  int n = std::atoi(s.substr(start, end - start).c_str());
  return n < DISPLAY_VARS ? n : -1;
}

operand read_operand(const std::string& s, std::size_t& i) {
  operand o;
  if (i >= s.size()) return o;
  char c = s[i];
  if (c == 'N' || c == 'n' || c == 'Z' || c == 'z') {
    std::size_t start = ++i;
    take_digits(s, i);
    int n = var_number(s, start, i);
    if (c == 'N' || c == 'n') {
      o.value = n < 0 ? "0" : std::to_string(display().TALLY[n]);
    } else {
      o.is_text = true;
      if (n >= 0) o.value = std::string(display().STRING[n], strnlen(display().STRING[n], STRING_SIZE - 1));
    }
  } else if (c == '"') {
    std::size_t end = s.find('"', i + 1);
    // A text without its closing quote runs to the end of the condition.
    if (end == std::string::npos) end = s.size();
    o.is_text = true;
    o.value = s.substr(i + 1, end - i - 1);
    i = end < s.size() ? end + 1 : end;
  } else if (c >= '0' && c <= '9') {
    std::size_t start = i;
    take_digits(s, i);
    o.value = s.substr(start, i - start);
  }
  return o;
}

bool is_op_char(char c) { return c == '=' || c == '<' || c == '>' || c == '!' || c == '~'; }

}  // namespace

bool test_condition(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == ';') break;
    if (c != '(' && c != ')') s += c;
  }
  squeeze_spaces(s);
  std::size_t i = 0;
  operand left = read_operand(s, i);
  // Takes up to two operator characters, so ">=" is not read as ">"; "=>" is taken whole too,
  // matches no case and gives false.
  std::string op;
  while (op.size() < 2 && i < s.size() && is_op_char(s[i])) op += s[i++];
  operand right = read_operand(s, i);
  if (left.is_text && right.is_text) {
    lower_string(left.value);
    lower_string(right.value);
    int cmp = left.value.compare(right.value);
    // An empty right text is found in every text, so "~" then holds.
    bool has = left.value.find(right.value) != std::string::npos;
    if (op == "~") return has;
    if (op == "!~") return !has;
    if (op == "=") return cmp == 0;
    if (op == "!=") return cmp != 0;
    if (op == ">=") return cmp >= 0;
    if (op == "<=") return cmp <= 0;
    if (op == "<") return cmp < 0;
    if (op == ">") return cmp > 0;
    return false;
  }
  // A number against a text compares the text's number (0 when it has none).
  auto a = static_cast<std::int32_t>(std::strtol(left.value.c_str(), nullptr, 10));
  auto b = static_cast<std::int32_t>(std::strtol(right.value.c_str(), nullptr, 10));
  if (op == "=") return a == b;
  if (op == "!=") return a != b;
  if (op == ">=") return a >= b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  if (op == "<") return a < b;
  return false;
}
