#pragma once
// Held while the session changes its caller's record in the node's user
// segment, so that tarnexec's write into the same record waits (the lock
// of common/caller_lock.h).  Taken before node_guard where both are held.
#include "platform/named_lock.h"

class caller_segment_guard {
 public:
  // Waits a while for tarnexec; a session never stops for it, so it goes
  // on without the lock when it could not be had.
  caller_segment_guard();
  caller_segment_guard(const caller_segment_guard&) = delete;
  caller_segment_guard& operator=(const caller_segment_guard&) = delete;

 private:
  platform::NamedLock lock_;
};
