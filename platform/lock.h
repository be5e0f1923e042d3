#pragma once
// Byte-range record locks.
//
// Locks belong to the open file description (F_OFD_SETLK), not to the
// process: closing one handle never drops a lock taken through another, and
// two threads of one process exclude each other when each opened the file
// itself.  Two threads using the SAME handle share its locks and do not
// exclude each other.  A lock on a handle opened for writing is exclusive;
// on a read-only handle it is a shared (read) lock, which still keeps out
// every exclusive lock.  Locks never wait: a refused lock is 33.
#include <cstdint>

#include "platform/rc.h"

namespace platform {

// Locks LEN bytes from OFFSET (LEN 0: to the end of the file, however far it
// grows).  33 when another handle holds a lock overlapping the range.
[[nodiscard]] rc_t lock_range(int fd, std::int64_t offset, std::int64_t len);
// Releases the range (also part of a locked range).  Releasing a range that
// is not locked is not an error.
[[nodiscard]] rc_t unlock_range(int fd, std::int64_t offset, std::int64_t len);

// True when a handle other than FD holds a lock overlapping the range that
// would keep out a write (so a reader can fail with 33 where the programs
// expect it).  False on any error.
[[nodiscard]] bool range_locked_by_other(int fd, std::int64_t offset, std::int64_t len);

// Holds one locked range; move-only; the destructor unlocks.
class RangeLock {
 public:
  RangeLock() = default;
  ~RangeLock();
  RangeLock(RangeLock&& other) noexcept;
  RangeLock& operator=(RangeLock&& other) noexcept;
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

  // Takes the lock (see lock_range); releases any range held before.
  [[nodiscard]] rc_t lock(int fd, std::int64_t offset, std::int64_t len);
  rc_t unlock();
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::int64_t offset_ = 0;
  std::int64_t len_ = 0;
};

}  // namespace platform

// Waiting for a record lock to go, beside the never-waiting locks of
// platform/lock.h.


namespace platform {

// Returns once no other handle holds a lock on any byte of the range that
// keeps out a write (at once when none does); takes no lock itself.  The
// kernel wakes the caller when the holder lets go, so a chain of writers
// waiting for one another moves without polling.
[[nodiscard]] rc_t wait_range_free(int fd, std::int64_t offset, std::int64_t len);

}  // namespace platform
