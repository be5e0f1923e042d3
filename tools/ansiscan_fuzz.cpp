// The scanner over arbitrary bytes, with and without report-only mode.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "tools/ansiscan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  tools::ScanTotals t = tools::scan_ansi(bytes, size % 2 == 0, out);
  if (t.bytes != size || t.remaps > t.sequences) __builtin_trap();
  return 0;
}
