// Appends COUNT probe records as writer WRITER to FILE, through the
// record layer's append: one of several processes doing so at once in the
// append tests and the benchmark.
//   record_append_helper FILE WRITER COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/append_probe.h"
#include "common/record_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: record_append_helper FILE WRITER COUNT\n");
    return 2;
  }
  const auto writer = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto count = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  RecordFile<append_probe> file;
  if (rc_t rc = file.open(argv[1], "PROBE"); rc != 0) {
    std::fprintf(stderr, "Error %u opening \"%s\"\n", unsigned(rc), argv[1]);
    return 1;
  }
  for (std::uint32_t seq = 0; seq < count; ++seq) {
    append_probe p = make_probe(writer, seq);
    std::uint32_t n = 0;
    if (rc_t rc = file.append(p, n); rc != 0) {
      std::fprintf(stderr, "Error %u appending record %u\n", unsigned(rc), seq);
      return 1;
    }
  }
  return 0;
}
