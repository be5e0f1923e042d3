#pragma once
// Shared parts of the named objects (segments, system semaphores): a name
// is "held" while some process keeps a shared flock on its file.  Taking,
// testing and dropping such locks happens under one guard per kind, so the
// non-atomic flock conversions never race.  Internal to platform/.
#include <string>

#include "platform/rc.h"

namespace platform::detail {

// Exclusive flock on <runtime>/<kind>.guard for the object's lifetime.
class NameGuard {
 public:
  explicit NameGuard(const char* kind);
  ~NameGuard();
  NameGuard(const NameGuard&) = delete;
  NameGuard& operator=(const NameGuard&) = delete;

 private:
  int fd_ = -1;
};

// Under the guard: opens PATH and, when no live process holds it, takes it
// over (exclusive, then shared).  183 when held, else the open's code.
[[nodiscard]] rc_t take_name(const std::string& path, int& fd);
// As take_name, for a name only its creator may open: the file is made
// anew (exclusive create, mode 0600, no link followed); a leftover no live
// process holds is removed first.  183 when held.
[[nodiscard]] rc_t take_private_name(const std::string& path, int& fd);
// Under the guard: opens PATH and joins its holders.  2 when nobody holds it.
[[nodiscard]] rc_t join_name(const std::string& path, int& fd);
// Under the guard: true when a live process holds PATH.
[[nodiscard]] bool name_held(const std::string& path);
// Under the guard: removes PATH and the files that belong to it
// ("<path>.own" of a semaphore).
void remove_name(const std::string& path);
// Blocks on an exclusive flock with a time-out in ms (-1 forever), polling.
[[nodiscard]] rc_t flock_exclusive(int fd, long timeout_ms);
// True while FD is still the file at PATH: a lock file removed (or made
// anew) while its taker waited for it locks nothing any more.
[[nodiscard]] bool still_at(int fd, const std::string& path);
// Removes the lock file at PATH when nobody holds it: taken first, so no
// holder loses it, and whoever waited for it takes the file again.
void remove_unheld_lock_file(const std::string& path);

}  // namespace platform::detail
