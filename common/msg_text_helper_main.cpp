// Creates COUNT message texts in conference A under TEXT_DIR through the
// shared creation routine, as writer WRITER: one of several processes doing
// so at once in the text tests.  The writers share one clock that runs a
// hundred times fast (a second every 10 ms of real time), so they keep
// choosing the same names.
//   msg_text_helper TEXT_DIR WRITER COUNT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/msg_text.h"
#include "common/msg_text_probe.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: msg_text_helper TEXT_DIR WRITER COUNT\n");
    return 2;
  }
  const unsigned writer = unsigned(std::strtoul(argv[2], nullptr, 10));
  const unsigned count = unsigned(std::strtoul(argv[3], nullptr, 10));
  ref_maker refs(
      [] {
        using namespace std::chrono;
        auto real_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        long long s = real_ms / 10;
        platform::DateTime t;
        t.year = 2026;
        t.month = 3;
        t.day = 14;
        t.hour = int(s / 3600 % 24);
        t.minute = int(s / 60 % 60);
        t.second = int(s % 60);
        return t;
      });
  for (unsigned seq = 0; seq < count; ++seq) {
    std::string name;
    if (platform::rc_t rc = create_msg_text(argv[1], 'a', refs, probe_text(writer, seq), name); rc != 0) {
      std::fprintf(stderr, "Error %u creating text %u\n", unsigned(rc), seq);
      return 1;
    }
  }
  return 0;
}
