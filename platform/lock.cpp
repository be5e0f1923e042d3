/*
 * Locks byte ranges through fcntl's open-file-description locks. lock_range and unlock_range
 * differ only in the lock type they pass to set_lock, which tries once and never waits;
 * wait_range_free is the one call that sleeps. RangeLock remembers a descriptor and its range so
 * that the same range is released later; it does not own the descriptor, which must stay open
 * until then.
 */
#include "platform/lock.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {
namespace {

// A write lock needs a handle open for writing; a read-only handle gets a
// read lock, which still conflicts with every write lock.
short lock_type(int fd) {
  // When the flags cannot be read the answer is a write lock, and the lock call that follows
  // reports the bad handle.
  int fl = ::fcntl(fd, F_GETFL);
  return (fl >= 0 && (fl & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
}

struct flock range_of(short type, std::int64_t offset, std::int64_t len) {
  // Zeroing matters: the F_OFD_ commands demand that l_pid is 0.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(len);
  return fl;
}

rc_t set_lock(int fd, short type, std::int64_t offset, std::int64_t len) {
  // The kernel would take a negative length as the bytes before the offset, so it is refused here.
  if (offset < 0 || len < 0) return ERROR_INVALID_PARAMETER;
  struct flock fl = range_of(type, offset, len);
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EACCES || errno == EAGAIN) return ERROR_LOCK_VIOLATION;
    return last_rc();
  }
  return NO_ERROR;
}

}  // namespace

rc_t lock_range(int fd, std::int64_t offset, std::int64_t len) {
  return set_lock(fd, lock_type(fd), offset, len);
}

rc_t unlock_range(int fd, std::int64_t offset, std::int64_t len) {
  return set_lock(fd, F_UNLCK, offset, len);
}

bool range_locked_by_other(int fd, std::int64_t offset, std::int64_t len) {
  if (offset < 0 || len < 0) return false;
  // Asks as a writer, so shared locks count too. The kernel overwrites fl with a lock in the way,
  // or sets its type to F_UNLCK when there is none.
  struct flock fl = range_of(F_WRLCK, offset, len);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

RangeLock::~RangeLock() { unlock(); }

RangeLock::RangeLock(RangeLock&& other) noexcept
    : fd_(other.fd_), offset_(other.offset_), len_(other.len_) {
  // The source forgets the range, or its destructor would unlock what now belongs here.
  other.fd_ = -1;
}

RangeLock& RangeLock::operator=(RangeLock&& other) noexcept {
  if (this != &other) {
    unlock();
    fd_ = other.fd_;
    offset_ = other.offset_;
    len_ = other.len_;
    other.fd_ = -1;
  }
  return *this;
}

rc_t RangeLock::lock(int fd, std::int64_t offset, std::int64_t len) {
  // The old range goes first, so a refused lock leaves nothing held.
  unlock();
  rc_t rc = lock_range(fd, offset, len);
  if (rc == NO_ERROR) {
    fd_ = fd;
    offset_ = offset;
    len_ = len;
  }
  return rc;
}

rc_t RangeLock::unlock() {
  if (fd_ < 0) return NO_ERROR;
  rc_t rc = unlock_range(fd_, offset_, len_);
  fd_ = -1;
  return rc;
}

}  // namespace platform

namespace platform {

rc_t wait_range_free(int fd, std::int64_t offset, std::int64_t len) {
  if (offset < 0 || len < 0) return ERROR_INVALID_PARAMETER;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return last_rc();
  struct flock lk {};
  // A read lock where the handle can read: it waits for every write lock
  // but keeps no other reader out.
  lk.l_type = (fl & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = off_t(offset);
  lk.l_len = off_t(len);
  while (::fcntl(fd, F_OFD_SETLKW, &lk) != 0) {
    if (errno == EINTR) continue;
    return last_rc();
  }
  // Only the wait was wanted, so the lock goes at once; another handle may lock the range before
  // the caller acts.
  lk.l_type = F_UNLCK;
  while (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    if (errno == EINTR) continue;
    return last_rc();
  }
  return NO_ERROR;
}

}  // namespace platform
