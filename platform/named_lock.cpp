#include "platform/named_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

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
  out.release();
  const std::string path = lock_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return last_rc();
  if (const rc_t rc = detail::flock_exclusive(fd, timeout_ms); rc != NO_ERROR) {
    ::close(fd);
    return rc;
  }
  out.fd_ = fd;
  return NO_ERROR;
}

void NamedLock::release() {
  // Closing the only handle of the description drops its flock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace platform
