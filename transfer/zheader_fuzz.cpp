// The ZMODEM header reader over arbitrary receiver bytes: every read ends
// (the input runs out as a time-out), nothing is read past the input and
// every header handed back has a known type or an error code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transfer/zframe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  zsend::HeaderReader reader(
      [&](int) { return at < size ? static_cast<int>(data[at++]) : zsend::ZTIMEOUT; },
      size > 0 ? 1 + data[0] * 16 : 2400);
  reader.log = [](const std::string&) {};
  reader.echo_garbage = [](unsigned char) {};
  for (int n = 0; n < 4096; ++n) {
    std::size_t before = at;
    zsend::Header h = reader.read(n & 3);
    if (h.type < zsend::ZTIMEOUT || h.type > 0xFF) std::abort();
    if (h.type == zsend::ZTIMEOUT && at >= size) break;
    if (at == before && at >= size) break;
  }
  return 0;
}
