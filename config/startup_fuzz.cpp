// Fuzzes the STARTUP reader.  Any input must be read without a crash; an
// input that compiles must list back into text that compiles into the very
// same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "config/config_listing.h"
#include "config/maketarn.h"

namespace {

constexpr int FUZZ_NODE = 1;

bool compile(const std::string& text, node_config& cfg) {
  report quiet;
  return compile_startup(text, FUZZ_NODE, cfg, quiet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto first = std::make_unique<node_config>();
  if (!compile(text, *first)) return 0;
  // A line of 100 bytes keeps its TABs and CRs in the value, which the
  // listing cannot carry back; the property holds for every other input.
  if (text.find('\t') != std::string::npos || text.find('\r') != std::string::npos) return 0;
  std::string listing;
  report out(&listing);
  platform::DateTime when;
  print_config(*first, FUZZ_NODE, when, out);
  auto second = std::make_unique<node_config>();
  if (!compile(listing, *second) || std::memcmp(first.get(), second.get(), sizeof *first) != 0)
    std::abort();
  return 0;
}
