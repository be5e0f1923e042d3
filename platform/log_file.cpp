/*
 * Opens or creates a log file for appending.
 */
#include "platform/log_file.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace platform {

rc_t open_private_log(std::string_view path, File& out) {
  std::string p(path);
  int fd;
  do fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // O_NOFOLLOW makes open fail with ELOOP on a link.
  if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : last_rc();
  out = File(fd);
  return NO_ERROR;
}

}  // namespace platform
