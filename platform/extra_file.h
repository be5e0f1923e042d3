#pragma once
// File services the record layer needs beside platform/file.h: reads and
// writes at a given offset (the handle's position is neither used nor
// moved, so threads sharing a handle cannot move each other's position),
// and the identity of a file (device and inode), which tells whether two
// names reach the same file whatever the names look like.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rc.h"

namespace platform {

// Reads up to LEN bytes at OFFSET, looping over short reads and EINTR
// until LEN bytes or end of file; GOT is what was read.
[[nodiscard]] rc_t os_pread(int fd, void* buf, std::size_t len, std::int64_t offset,
                            std::size_t& got);
// Writes all LEN bytes at OFFSET, looping over short writes and EINTR; PUT
// is the count written (less than LEN only with a non-zero code).
[[nodiscard]] rc_t os_pwrite(int fd, const void* buf, std::size_t len, std::int64_t offset,
                             std::size_t& put);

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
// The identity of the file PATH (resolved like every path) names; 2 / 3
// when it does not exist.
[[nodiscard]] rc_t os_file_id(std::string_view path, FileId& out);
[[nodiscard]] rc_t os_file_id(int fd, FileId& out);

}  // namespace platform

namespace platform {
// True when FD is an ordinary file (not a device, pipe or directory).
[[nodiscard]] bool os_is_regular_file(int fd);
}  // namespace platform
