/*
 * Tells by flock whether a name is in use: each holder keeps a shared lock on the name's file, so
 * an exclusive try succeeds only when nobody holds it. The calls that take or join a name hand
 * back an open descriptor; closing it gives the name up, and the kernel does the same for a
 * process that dies. Lock files can be removed while others wait for them, which is why still_at
 * compares the file held with the file named.
 */
#include "platform/name_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/runtime.h"

namespace platform::detail {
namespace {

int flock_retry(int fd, int op) {
  int r;
  while ((r = ::flock(fd, op)) != 0 && errno == EINTR) {
  }
  return r;
}

}  // namespace

NameGuard::NameGuard(const char* kind) {
  std::string path = runtime_dir() + "/" + kind + ".guard";
  // Bounded: a guard removed under us is taken again from its new file.
  for (int round = 0; round < 100; ++round) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    (void)flock_retry(fd_, LOCK_EX);
    if (still_at(fd_, path)) return;
    ::close(fd_);
    fd_ = -1;
  }
}

NameGuard::~NameGuard() {
  // Closing the descriptor also releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

rc_t take_name(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return last_rc();
  if (flock_retry(fd, LOCK_EX | LOCK_NB) != 0) {
    rc_t rc = errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : last_rc();
    ::close(fd);
    fd = -1;
    return rc;
  }
  (void)flock_retry(fd, LOCK_SH);
  return NO_ERROR;
}

rc_t take_private_name(const std::string& path, int& fd) {
  // The first round may meet a leftover and remove it, the second creates the file anew. If the
  // name is there yet again, it counts as held.
  for (int round = 0; round < 2; ++round) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)flock_retry(fd, LOCK_SH);
      return NO_ERROR;
    }
    if (errno != EEXIST) return last_rc();
    if (name_held(path)) return ERROR_ALREADY_EXISTS;
    ::unlink(path.c_str());
  }
  return ERROR_ALREADY_EXISTS;
}

rc_t join_name(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : last_rc();
  // The exclusive try is only a test; the lock is turned into a shared one to join the holders.
  if (flock_retry(fd, LOCK_EX | LOCK_NB) == 0) {  // nobody alive holds it
    ::close(fd);
    fd = -1;
    return ERROR_FILE_NOT_FOUND;
  }
  (void)flock_retry(fd, LOCK_SH);
  return NO_ERROR;
}

bool name_held(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A lock won here is dropped again by the close.
  bool held = flock_retry(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

void remove_name(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + ".own").c_str());
}

rc_t flock_exclusive(int fd, long timeout_ms) {
  std::int64_t deadline = monotonic_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (flock_retry(fd, LOCK_EX | LOCK_NB) == 0) return NO_ERROR;
    if (errno != EWOULDBLOCK) return last_rc();
    std::int64_t left = deadline - monotonic_ms();
    // Checked after the try, so a time-out of 0 still tries once.
    if (timeout_ms >= 0 && left <= 0) return ERROR_SEM_TIMEOUT;
    // Sleeps at most 10 ms and never past the deadline: 25 ms are spent as about 10, 10 and 5.
    sleep_ms(timeout_ms < 0 ? 10 : (left < 10 ? left : 10));
  }
}

bool still_at(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void remove_unheld_lock_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // The path may have got a new file between open and lock; without still_at the unlink would take
  // away someone else's.
  if (flock_retry(fd, LOCK_EX | LOCK_NB) == 0 && still_at(fd, path)) ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace platform::detail
