/*
 * Repeats positioned reads and writes until they are complete, fail or, for reads, meet the end of
 * the file, and reduces stat results to an identity that can be compared. The transfer loops
 * advance both buffer and offset by the count so far, so the descriptor's own position plays no
 * part.
 */
#include "platform/extra_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path.h"

namespace platform {

rc_t os_pread(int fd, void* buf, std::size_t len, std::int64_t offset, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < len) {
    ssize_t n = ::pread(fd, p + got, len - got, static_cast<off_t>(offset + std::int64_t(got)));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    // End of file still returns NO_ERROR; only got below len shows that bytes are short.
    if (n == 0) break;
    if (errno == EINTR) continue;
    return last_rc();
  }
  return NO_ERROR;
}

rc_t os_pwrite(int fd, const void* buf, std::size_t len, std::int64_t offset, std::size_t& put) {
  put = 0;
  const auto* p = static_cast<const char*>(buf);
  while (put < len) {
    ssize_t n = ::pwrite(fd, p + put, len - put, static_cast<off_t>(offset + std::int64_t(put)));
    if (n > 0) {
      put += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 ? ERROR_WRITE_FAULT : last_rc();
  }
  return NO_ERROR;
}

namespace {
FileId id_of(const struct stat& st) {
  // Inode numbers repeat across file systems, so the device is needed as well.
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

rc_t os_file_id(std::string_view path, FileId& out) {
  std::string native = resolve_path(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return last_rc();
  out = id_of(st);
  return NO_ERROR;
}

rc_t os_file_id(int fd, FileId& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_rc();
  out = id_of(st);
  return NO_ERROR;
}

}  // namespace platform

namespace platform {
bool os_is_regular_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace platform
