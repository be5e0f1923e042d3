#include "platform/extra_lock.h"

#include <fcntl.h>

#include <cerrno>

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
  lk.l_type = F_UNLCK;
  while (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    if (errno == EINTR) continue;
    return last_rc();
  }
  return NO_ERROR;
}

}  // namespace platform
