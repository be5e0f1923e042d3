/*
 * Works on the text of script statements and turns it into numbers, truth values and log lines.
 * resolve_subscripts replaces bracketed indexes and notes steps that apply_pending carries out
 * once the statement has used its index; evaluate_arithmetic reduces sums to digits, and
 * compare_condition decides the comparison that is left. Marked text runs through the last two:
 * characters that came from a value are inert, so a quote or operator inside user data is not
 * taken for part of the statement. Arithmetic is done unsigned and wraps at 32 bits.
 */
#include "script/vars.h"

#include <cctype>

#include "common/dates.h"
#include "common/text.h"

namespace script {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The unsigned digit run at TEXT[at], modulo 2^32; AT moves behind it.
std::uint32_t read_digits(std::string_view text, std::size_t& at) {
  std::uint32_t v = 0;
  while (at < text.size() && is_digit(text[at])) v = v * 10u + std::uint32_t(text[at++] - '0');
  return v;
}

void replace_all(marked_text& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One kind of subscript: every NAME[ of STATEMENT.
bool resolve_kind(std::string& statement, script_vars& vars, std::string_view name) {
  const std::string open = std::string(name) + "[";
  // The search starts over from the front because a finished subscript has lost its bracket and is
  // not found again: with tally 3 at 7, @TALLY[3+] becomes @TALLY7 and leaves a + pending, while
  // @TALLY[+3] raises the tally to 8 first and becomes @TALLY8.
  for (std::size_t p = statement.find(open); p != std::string::npos; p = statement.find(open)) {
    const std::size_t bracket = p + name.size();
    std::size_t at = bracket + 1;
    int pre = 0;
    if (at < statement.size() && statement[at] == '+') {
      pre = 1;
      statement.erase(at, 1);
    }
    if (at < statement.size() && statement[at] == '-') {
      pre = -1;
      statement.erase(at, 1);
    }
    std::size_t end = at;
    // Collecting stops once N reaches 1000, so 1234567 ends at 1234 and cannot overflow; the loop
    // after it skips the remaining digits. Without digits N stays 0 and tally 0 is used.
    std::uint64_t n = 0;
    while (end < statement.size() && is_digit(statement[end]) && n < 1000) n = n * 10 + std::uint64_t(statement[end++] - '0');
    while (end < statement.size() && is_digit(statement[end])) ++end;
    if (n >= VAR_COUNT) return false;
    std::int32_t& index = vars.tally[n];
    index = std::int32_t(std::uint32_t(index) + std::uint32_t(pre));
    // The whole value is the index: a value beyond 16 bits is no small one.
    if (index < 0 || index >= VAR_COUNT) return false;
    std::size_t close = statement.find(']', end);
    const std::size_t stop = close == std::string::npos ? statement.size() : close + 1;
    // The first sign between the digits and the closing bracket counts, and without a bracket the
    // rest of the statement is searched and replaced.
    for (std::size_t i = end; i < stop; ++i)
      if (statement[i] == '+' || statement[i] == '-') {
        vars.pending[n] = statement[i];
        vars.pending_set = true;
        break;
      }
    statement.replace(bracket, stop - bracket, std::to_string(index));
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The comparison operators in the order they are looked for.
constexpr std::string_view OPERATORS[] = {"==", ">=", "<=", "!=", ">", "<", "~"};

template <typename T>
int compare(std::string_view op, const T& a, const T& b) {
  if (op == "==") return a == b;
  if (op == ">=") return a >= b;
  if (op == "<=") return a <= b;
  if (op == "!=") return a != b;
  if (op == ">") return a > b;
  if (op == "<") return a < b;
  return 0;
}

// The first operator that TEXT holds of its own; empty when none.
std::string_view find_operator(const marked_text& text, bool with_contains, std::size_t& at) {
  // The order of the table decides, not the position in the text: >= has to be tried before >, or
  // 5>=3 would split at > and leave =3 as the right side. The break on ~ drops no other operator
  // since it comes last.
  for (std::string_view op : OPERATORS) {
    if (op == "~" && !with_contains) break;
    at = text.find(op);
    if (at != std::string::npos) return op;
  }
  return {};
}

}  // namespace

std::int32_t read_number(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::uint32_t v = read_digits(text, at);
  // Values above 2147483647 come out negative, so the unsigned results of evaluate_arithmetic
  // regain their sign: 4294967291 reads as -5.
  return std::int32_t(negative ? 0u - v : v);
}

bool resolve_subscripts(std::string& statement, script_vars& vars) {
  vars.clear_pending();
  return resolve_kind(statement, vars, "@TALLY") && resolve_kind(statement, vars, "@STRING");
}

void apply_pending(script_vars& vars) {
  for (int i = 0; i < VAR_COUNT; ++i) {
    if (vars.pending[i] == '+') vars.tally[i] = std::int32_t(std::uint32_t(vars.tally[i]) + 1u);
    if (vars.pending[i] == '-') vars.tally[i] = std::int32_t(std::uint32_t(vars.tally[i]) - 1u);
  }
  vars.clear_pending();
}

void marked_text::append(std::string_view s, bool value) {
  text += s;
  // Only the new characters take VALUE, as resize leaves existing marks alone; the marks must stay
  // as long as the text, since find indexes both alike.
  inert.resize(text.size(), value);
}

void marked_text::append_literal(std::string_view literal) {
  const std::size_t n = literal.size();
  const bool quoted = n >= 2 && ((literal[0] == '"' && literal[n - 1] == '"') ||
                                 (n == 3 && literal[0] == '\'' && literal[2] == '\''));
  if (!quoted) {
    append(literal);
    return;
  }
  // The enclosing quotes stay the statement's own, which compare_condition needs to see where the
  // literal ends, and the content between is inert, so the + in "A+B" is no operator.
  append(literal.substr(0, 1));
  append(literal.substr(1, n - 2), true);
  append(literal.substr(n - 1));
}

std::size_t marked_text::find(std::string_view what, std::size_t from) const {
  for (std::size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) {
    bool own_all = true;
    for (std::size_t i = at; i < at + what.size() && own_all; ++i) own_all = !inert[i];
    if (own_all) return at;
  }
  return std::string::npos;
}

void marked_text::replace(std::size_t at, std::size_t len, std::string_view with) {
  text.replace(at, len, with);
  // The marks follow the text edit, and the new characters count as own, so a computed number can
  // be an operand of the next operator.
  inert.erase(inert.begin() + std::ptrdiff_t(at), inert.begin() + std::ptrdiff_t(at + len));
  inert.insert(inert.begin() + std::ptrdiff_t(at), with.size(), false);
}

// Works strictly from left to right without precedence: 2+3*4 becomes 5*4 and then 20. A round
// that finds an operator removes it and writes an unsigned result with no sign, so the loop ends.
// A missing operand counts as 0, so -5 becomes 4294967291.
void evaluate_arithmetic(marked_text& m) {
  const std::string& text = m.text;
  auto own_digit = [&m](std::size_t i) { return !m.inert[i] && is_digit(m.text[i]); };
  for (;;) {
    bool quoted = false;
    std::size_t op = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (m.inert[i]) continue;
      const char c = text[i];
      if (c == '"') quoted = !quoted;
      else if (!quoted && (c == '+' || c == '-' || c == '/' || c == '*' || c == '%')) {
        op = i;
        break;
      }
    }
    if (op == std::string::npos) return;
    std::size_t first = op;
    while (first > 0 && own_digit(first - 1)) --first;
    std::size_t at = first;
    const std::uint32_t a = read_digits(text, at);
    at = op + 1;
    while (at < text.size() && own_digit(at)) ++at;
    std::size_t b_at = op + 1;
    // The text is cut at the last own digit, or digits that came from a value right behind it
    // would be read into the number.
    const std::uint32_t b = read_digits(std::string_view(text).substr(0, at), b_at);
    std::uint32_t r = 0;
    switch (text[op]) {
      case '+': r = a + b; break;
      case '-': r = a - b; break;
      case '*': r = a * b; break;
      case '/': r = b == 0 ? 0 : a / b; break;
      default: r = b == 0 ? 0 : a % b; break;
    }
    m.replace(first, at - first, std::to_string(r));
  }
}

void evaluate_arithmetic(std::string& text) {
  marked_text m(std::move(text));
  evaluate_arithmetic(m);
  text = std::move(m.text);
}

int compare_condition(std::string text) { return compare_condition(marked_text(std::move(text))); }

int compare_condition(marked_text m) {
  if (m.find("\"") == std::string::npos) {
    replace_all(m, "TRUE", "1");
    replace_all(m, "FALSE", "0");
  }
  const std::string& text = m.text;
  if (text.empty()) return 0;
  std::size_t at = 0;
  if (m.own(0, text[0]) && is_digit(text[0])) {
    const std::string_view op = find_operator(m, false, at);
    if (op.empty()) return 0;
    return compare(op, read_number(text), read_number(std::string_view(text).substr(at + op.size())));
  }
  if (m.own(0, '\'')) {
    const std::string_view op = find_operator(m, true, at);
    if (op.empty() || op == "~") return 0;
    // Positions are fixed: in 'A'=='B' the right character stands at 6, in 'A'<'B' at 5. The tests
    // below demand the closing and opening quotes around the operator, so an operator found
    // elsewhere fails.
    const std::size_t right = op.size() == 2 ? 6 : 5;
    if (text.size() <= right + 1 || !m.own(2, '\'') || !m.own(right - 1, '\'') || !m.own(right + 1, '\''))
      return 0;
    return compare(op, static_cast<unsigned char>(text[1]), static_cast<unsigned char>(text[right]));
  }
  if (m.own(0, '"')) {
    // The text of a quoted literal at FROM (its opening quote): up to the
    // next quote of the statement's own; END moves behind that quote.
    auto literal_at = [&m](std::size_t from, std::size_t& end) {
      end = m.find("\"", from + 1);
      const std::size_t stop = end == std::string::npos ? m.text.size() : end;
      end = end == std::string::npos ? m.text.size() : end + 1;
      return upper(std::string_view(m.text).substr(from + 1, stop - from - 1));
    };
    std::size_t close = m.find("\"", 1);
    if (close == std::string::npos) return 0;
    // The lambda moves CLOSE behind the closing quote, where the operator has to stand at once;
    // both sides are upper-cased, so case does not matter.
    const std::string left = literal_at(0, close);
    std::string_view op;
    for (std::string_view o : OPERATORS)
      if (m.find(o, close) == close) {
        op = o;
        break;
      }
    if (op.empty()) return 0;
    std::string right;
    const std::size_t after = close + op.size();
    std::size_t end = 0;
    if (m.own(after, '"')) right = literal_at(after, end);
    if (op == "~") return left.find(right) != std::string::npos;
    // std::string compares its chars as unsigned bytes.
    return compare(op, left, right);
  }
  return 0;
}

std::string log_format(std::string_view args, const script_vars& vars, std::uint32_t today, const log_field& field) {
  std::string out;
  auto var_number = [](std::string_view rest, std::size_t at, int& n) {
    if (at >= rest.size() || !is_digit(rest[at])) return false;
    n = rest[at] - '0';
    if (at + 1 < rest.size() && is_digit(rest[at + 1])) n = n * 10 + (rest[at + 1] - '0');
    return true;
  };
  // The quoted text at the start of REST (behind its opening quote);
  // REST moves behind the closing one.
  auto quoted = [&out](std::string_view& rest) {
    const std::size_t end = rest.find('"', 1);
    out += rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  };
  std::string_view rest = args;
  for (;;) {
    int n = 0;
    if (rest.starts_with("@STRING")) {
      if (var_number(rest, 7, n)) out += vars.string[n];
    } else if (rest.starts_with("@TALLY")) {
      if (var_number(rest, 6, n)) out += std::to_string(vars.tally[n]);
    } else if (rest.starts_with("@\\")) {
      // The number is a character code: @\65 appends A, while 0 and values above 255 append
      // nothing.
      std::size_t at = 2;
      unsigned code = 0;
      while (at < rest.size() && is_digit(rest[at])) {
        if (code < 1000) code = code * 10 + unsigned(rest[at] - '0');
        ++at;
      }
      if (code > 0 && code < 256) out += char(code);
    } else if (rest.starts_with("@RESULTCODE")) {
      out += std::to_string(vars.resultcode);
    } else if (rest.starts_with("@THISREC")) {
      out += std::to_string(vars.thisrec);
    } else if (rest.starts_with("@HIREC")) {
      out += std::to_string(vars.hirec);
    } else if (rest.starts_with("@LOREC")) {
      out += std::to_string(vars.lorec);
    } else if (rest.starts_with("@TODAY")) {
      // Before the fields: no field is @TODAY, but one may begin it (@TO).
      out += day_count_date(std::int32_t(today));
    } else if (rest.starts_with('@') && field && field(rest, out) > 0) {
    } else if (rest.starts_with('"')) {
      quoted(rest);
    } else {
      break;  // "0" and anything not known end the list
    }
    // The separator step: to the next comma, quoted texts behind commas
    // appended, on with the next @-item.
    bool more = false;
    // In @TALLY1,"X",@LOREC the first comma brings the quoted X, and the next one leads to @LOREC
    // with MORE set. A comma followed by anything else ends the list.
    for (;;) {
      const std::size_t comma = rest.find(',');
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma);
      if (rest.starts_with(",@")) {
        rest = rest.substr(1);
        more = true;
        break;
      }
      if (!rest.starts_with(",\"")) break;
      rest = rest.substr(1);
      quoted(rest);
    }
    if (!more) break;
  }
  // The limit is applied to the finished text, so a long value may be cut in the middle.
  if (out.size() > LOG_TEXT_MAX) out.resize(LOG_TEXT_MAX);
  return out;
}

}  // namespace script
