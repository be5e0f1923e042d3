#pragma once
// Waiting for a record lock to go, beside the never-waiting locks of
// platform/lock.h.
#include <cstdint>

#include "platform/rc.h"

namespace platform {

// Returns once no other handle holds a lock on any byte of the range that
// keeps out a write (at once when none does); takes no lock itself.  The
// kernel wakes the caller when the holder lets go, so a chain of writers
// waiting for one another moves without polling.
[[nodiscard]] rc_t wait_range_free(int fd, std::int64_t offset, std::int64_t len);

}  // namespace platform
