/*
 * Writes a buffer to a temporary file beside the target and renames it into place, so that whoever
 * opens the name finds either the old contents or the new. After a failure the remaining steps are
 * skipped, except closing and removing the temporary file, and the first error is the one
 * returned.
 */
#include "platform/durable.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// "REC" gives ".", "/REC" gives "/" and "a/b/REC" gives "a/b".
std::string dir_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

rc_t write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return last_rc();
    }
    if (w == 0) return ERROR_WRITE_FAULT;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return NO_ERROR;
}

rc_t fsync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_rc();
  rc_t rc = NO_ERROR;
  // EINVAL means the file system cannot sync a directory, which counts as success.
  if (::fsync(fd) != 0 && errno != EINVAL) rc = last_rc();
  ::close(fd);
  return rc;
}

}  // namespace

rc_t replace_file_durably(const std::string& path, const void* data, std::size_t size,
                          bool* create_failed) {
  if (create_failed) *create_failed = false;
  // The same directory means the same file system, and rename cannot cross to another.
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    if (create_failed) *create_failed = true;
    return last_rc();
  }
  rc_t rc = write_all(fd, static_cast<const char*>(data), size);
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (rc == NO_ERROR && ::fsync(fd) != 0) rc = last_rc();
  // The new file keeps the old one's mode (mkostemp makes it 0600).
  if (rc == NO_ERROR) {
    struct stat st {};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) rc = last_rc();
  }
  if (::close(fd) != 0 && rc == NO_ERROR) rc = last_rc();
  if (rc == NO_ERROR && ::rename(name.data(), path.c_str()) != 0) rc = last_rc();
  if (rc != NO_ERROR) {
    ::unlink(name.data());
    return rc;
  }
  return fsync_dir(dir_of(path));
}

}  // namespace platform
