/*
 * Turns text into its scrambled form and back, for whole files held in memory. The form is a
 * marker byte followed by the text XORed with a key made from the digit sum of the system number;
 * XOR undoes itself, so both directions use the same call. dispcode checks its arguments, reads
 * IN, converts, and only then opens OUT.
 */
#include "tools/dispcode.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/scramble.h"

namespace tools {

namespace {
// Stays outside the XOR, so scrambled text is recognised whatever the system number.
constexpr char MARK = '\xFF';
}

std::string scramble_text(const std::string& plain, unsigned long serial) {
  std::string out = plain;
  xor_alternating(out.data(), out.size(), digit_sum_key(static_cast<std::uint32_t>(serial)));
  return MARK + out;
}

bool unscramble_text(const std::string& text, unsigned long serial, std::string& plain) {
  if (text.empty() || text[0] != MARK) return false;
  plain = text.substr(1);
  xor_alternating(plain.data(), plain.size(), digit_sum_key(static_cast<std::uint32_t>(serial)));
  return true;
}

int dispcode(const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() != 4 || (args[0] != "encode" && args[0] != "decode")) {
    err << "usage: dispcode encode|decode SYSTEM-NUMBER IN OUT\n";
    return 1;
  }
  char* end = nullptr;
  unsigned long serial = std::strtoul(args[1].c_str(), &end, 10);
  // strtoul stops at the first character it cannot use: for "12a" end points at the a, not at the
  // closing NUL.
  if (args[1].empty() || *end != 0) {
    err << "dispcode: system number \"" << args[1] << "\" is not a number\n";
    return 1;
  }
  std::ifstream in(args[2], std::ios::binary);
  if (!in) {
    err << "dispcode: cannot read \"" << args[2] << "\"\n";
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::string out;
  if (args[0] == "encode") {
    out = scramble_text(buf.str(), serial);
  } else if (!unscramble_text(buf.str(), serial, out)) {
    err << "dispcode: \"" << args[2] << "\" is not scrambled\n";
    return 1;
  }
  // Opening truncates OUT, so this comes after the conversion: a refused decode leaves an existing
  // file alone.
  std::ofstream o(args[3], std::ios::binary | std::ios::trunc);
  o << out;
  // Closing flushes the buffer, so the test below also catches a write that fails only then.
  o.close();
  if (!o) {
    err << "dispcode: cannot write \"" << args[3] << "\"\n";
    return 1;
  }
  return 0;
}

}  // namespace tools
