/*
 * Turns a name into an exclusive flock on a file's descriptor. That descriptor is the object's
 * whole state, and -1 means nothing is held. acquire opens the file, locks it and then checks that
 * the locked file is still the one at the path, going round again when it is not. The check is
 * what lets remove_unheld_locks delete files while others wait on them.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/name_lock.h"
#include "platform/runtime.h"

namespace platform {

NamedLock::~NamedLock() { release(); }

NamedLock::NamedLock(NamedLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

rc_t NamedLock::acquire(std::string_view name, long timeout_ms, NamedLock& out) {
  // An old hold on the same name would shut out this attempt too, since each open is locked
  // separately.
  out.release();
  const std::string path = lock_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  // One deadline covers every round: of 500 ms, a round that used 200 leaves 300 for the next.
  const std::int64_t deadline = monotonic_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_rc();
    long left = -1;
    if (timeout_ms >= 0) {
      const std::int64_t ms = deadline - monotonic_ms();
      left = ms > 0 ? static_cast<long>(ms) : 0;
    }
    if (const rc_t rc = detail::flock_exclusive(fd, left); rc != NO_ERROR) {
      ::close(fd);
      return rc;
    }
    // The file was removed (remove_unheld_locks) while this waited: the
    // lock is the file now at the name.
    if (detail::still_at(fd, path)) {
      out.fd_ = fd;
      return NO_ERROR;
    }
    ::close(fd);
  }
}

int remove_unheld_locks() {
  const std::string folder = runtime_dir() + "/lock";
  int removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string path = it->path().string();
    detail::remove_unheld_lock_file(path);
    if (::access(path.c_str(), F_OK) != 0) ++removed;
  }
  return removed;
}

void NamedLock::release() {
  // Closing the only handle of the description drops its flock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace platform
