/*
 * Wraps poll for a single descriptor, so callers get one value instead of result and errno.
 */
#include "platform/poll.h"

#include <poll.h>

#include <cerrno>

namespace platform::detail {

int poll_one(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r >= 0) return r == 0 ? 0 : p.revents;
    if (errno != EINTR) return POLLERR;
  }
}

}  // namespace platform::detail
