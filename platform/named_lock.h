#pragma once
// Locks across processes by name.
//
// A named lock is an exclusive flock on a file under the runtime directory
// (lock_path: "\LOCK\TARNUSER.1" -> <runtime>/lock/tarnuser.1).  Every
// acquire opens the file itself, so two threads of one process exclude
// each other as two processes do; a holder that dies lets go with its
// last handle.  The files stay behind until remove_unheld_locks: a file
// nobody holds is no lock.
#include <string_view>

#include "platform/rc.h"

namespace platform {

// Holds one named lock; move-only; the destructor releases it.
class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock();
  NamedLock(NamedLock&& other) noexcept;
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes NAME, waiting up to TIMEOUT_MS (-1 for ever, 0 not at all);
  // anything OUT held before is released first.  121 on time-out, 123 for
  // a bad name.
  [[nodiscard]] static rc_t acquire(std::string_view name, long timeout_ms, NamedLock& out);
  void release();
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the lock files under the runtime directory that nobody holds,
// each taken first, so that no holder loses its lock (a program that
// waited for one takes the name anew); the number removed.  For a
// program that made them, at its orderly end.
int remove_unheld_locks();

}  // namespace platform
