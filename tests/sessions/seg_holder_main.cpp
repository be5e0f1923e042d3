// Test helper: holds the shared segment named by its first argument
// (attached, or allocated when the second argument is "allocate"), says
// "held", and stops itself, like a session hung with its caller's segment
// after its supervisor went away.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/segment.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  platform::Segment seg;
  bool allocate = argc > 2 && std::strcmp(argv[2], "allocate") == 0;
  platform::rc_t rc = allocate ? platform::Segment::allocate(argv[1], 1484, seg)
                               : platform::Segment::attach(argv[1], seg);
  if (rc != platform::NO_ERROR) {
    std::printf("not-held rc=%u\n", rc);
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  std::raise(SIGSTOP);
  return 0;
}
