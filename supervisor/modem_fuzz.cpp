// Fuzzes the modem result lines.  The input is the node's result-code
// settings and then the bytes the modem sends:
//   VERBOSE_CONNECT text, '\n', 231 bytes laid over RC_110 .. ERCB (codes
//   as stored, terminated or not; ERRORCHECK among them), the modem's bytes.
// Every byte goes through the result-line collector as the node loop feeds
// it, and every line it gives is turned into a rate.
//  - The collector keeps at most 99 characters and gives exactly the text
//    since the last CR or LF, cut there.
//  - A rate is 0, a connect rate read from the line's digits, the rate of
//    an RC code the line begins with, or the negated rate of an error-
//    corrected code it begins with (never with ERRORCHECK 'n').
//  - "CONNECT n" reads as n (n > 0; 0 is no number, and the codes decide);
//    CONNECT_BAUD's value is the rate's magnitude,
//    65535 at most.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "supervisor/modem.h"

namespace {

constexpr std::size_t CODES_AT = offsetof(node_config, RC);
constexpr std::size_t CODES_END = offsetof(node_config, DEVICENAME);

[[noreturn]] void fail(const char* what, std::string_view line, std::int32_t rate) {
  std::fprintf(stderr, "%s: rate %ld for [%.*s]\n", what, static_cast<long>(rate),
               static_cast<int>(line.size()), line.data());
  std::abort();
}

bool begins_with(std::string_view line, std::string_view code) {
  return !code.empty() && line.starts_with(code);
}

// The line without blanks holds the rate's decimal digits.
bool digits_in_line(std::string_view line, std::int32_t rate) {
  std::string packed;
  for (char c : line)
    if (c != ' ') packed += c;
  return packed.find(std::to_string(rate)) != std::string::npos;
}

int speed_index(std::int32_t rate) {
  for (int k = 0; k < RC_SPEED_COUNT; ++k)
    if (RC_SPEEDS[k] == rate) return k;
  return -1;
}

void check_rate(std::string_view line, const node_config& cfg) {
  const std::int32_t rate = result_line_rate(line, cfg);
  const std::int32_t plain = rate < 0 ? -rate : rate;
  if (connect_baud_value(rate) != (plain > 65535 ? 65535 : plain)) fail("CONNECT_BAUD value", line, rate);
  if (rate == 0) return;
  const int k = speed_index(plain);
  if (rate < 0) {
    bool coded = false;
    for (int f = 0; f < ERC_FAMILY_COUNT && k >= 0; ++f) coded |= begins_with(line, erc_code(erc_family(cfg, f), k));
    if (!coded || cfg.ERRORCHECK == 'n') fail("error-corrected rate without its code", line, rate);
    return;
  }
  const bool coded = k >= 0 && begins_with(line, config_text(cfg.RC[k]));
  if (!coded && !digits_in_line(line, rate)) fail("rate neither coded nor in the line", line, rate);
  if (line.starts_with("CONNECT ") && config_text(cfg.VERBOSE_CONNECT).empty() &&
      line.find("CARRIER ") == std::string_view::npos) {
    std::string_view digits = line.substr(8);
    if (!digits.empty() && digits.size() <= 9 &&
        digits.find_first_not_of("0123456789") == std::string_view::npos &&
        std::stoi(std::string(digits)) > 0 && rate != std::stoi(std::string(digits)))
      fail("CONNECT n not read as n", line, rate);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto cfg = std::make_unique<node_config>();  // zero-filled
  std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return 0;
  set_config_text(cfg->VERBOSE_CONNECT, in.substr(0, nl));
  in.remove_prefix(nl + 1);
  std::size_t codes = std::min(in.size(), CODES_END - CODES_AT);
  std::memcpy(reinterpret_cast<char*>(cfg.get()) + CODES_AT, in.data(), codes);
  in.remove_prefix(codes);

  result_collector rc;
  std::string expected;
  for (char c : in) {
    bool ended = rc.feed(c);
    if (rc.pos < 0 || rc.pos >= static_cast<int>(sizeof rc.line)) fail("collector out of its buffer", expected, rc.pos);
    if (!ended) {
      if (expected.size() < sizeof rc.line - 1) expected += c;
      continue;
    }
    std::string_view line(rc.line, strnlen(rc.line, sizeof rc.line));
    if (line.size() == sizeof rc.line) fail("line not terminated", line, 0);
    if (line != std::string_view(expected).substr(0, expected.find('\0'))) fail("line not as sent", line, 0);
    expected.clear();
    check_rate(line, *cfg);
  }
  return 0;
}
