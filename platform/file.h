#pragma once
// Files and directories.
//
// Handle model: a file handle is the Linux file descriptor itself.  The
// programs keep handles in 16-bit variables with 999 (NO_HANDLE) meaning "not
// open", so os_open never hands out a descriptor >= 999 (it answers 4, too
// many open files, instead).  Every descriptor this layer opens is
// close-on-exec: a child program inherits only the handles named in its
// ProcessOptions (platform/process.h), at the numbers given there.
//
// Every function taking a path runs it through resolve_path (platform/path.h)
// first, so DOS names work as the programs write them.
//
// Share modes: OPEN_SHARE_DENYREADWRITE takes an exclusive flock on the
// file, every other mode a shared one, so an exclusive open fails with 32
// while anybody else has the file open through this layer, and vice versa.
// OPEN_SHARE_DENYWRITE and OPEN_SHARE_DENYREAD are otherwise accepted as
// OPEN_SHARE_DENYNONE.  (flock does not interfere
// with the record locks of platform/lock.h.)
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rc.h"

namespace platform {

// Open flag: what to do when the file exists (low nibble) / does not (high).
inline constexpr unsigned OPEN_ACTION_FAIL_IF_EXISTS = 0x00;
inline constexpr unsigned OPEN_ACTION_OPEN_IF_EXISTS = 0x01;
inline constexpr unsigned OPEN_ACTION_REPLACE_IF_EXISTS = 0x02;  // truncated
inline constexpr unsigned OPEN_ACTION_FAIL_IF_NEW = 0x00;
inline constexpr unsigned OPEN_ACTION_CREATE_IF_NEW = 0x10;

// Open mode: access (bits 0-2), sharing (bits 4-6) and flags.
inline constexpr unsigned OPEN_ACCESS_READONLY = 0x0000;
inline constexpr unsigned OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr unsigned OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr unsigned OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr unsigned OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr unsigned OPEN_SHARE_DENYREAD = 0x0030;
inline constexpr unsigned OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr unsigned OPEN_FLAGS_NOINHERIT = 0x0080;   // accepted; always so
inline constexpr unsigned OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;  // accepted
inline constexpr unsigned OPEN_FLAGS_WRITE_THROUGH = 0x4000;  // O_DSYNC

// Action taken by os_open.
inline constexpr unsigned FILE_EXISTED = 1;
inline constexpr unsigned FILE_CREATED = 2;
inline constexpr unsigned FILE_TRUNCATED = 3;

// File attributes.  Read-only is the absence of the owner's write bit;
// hidden is a name beginning with '.'; archived is set on every regular file.
inline constexpr unsigned FILE_NORMAL = 0x00;
inline constexpr unsigned FILE_READONLY = 0x01;
inline constexpr unsigned FILE_HIDDEN = 0x02;
inline constexpr unsigned FILE_SYSTEM = 0x04;     // never set
inline constexpr unsigned FILE_DIRECTORY = 0x10;
inline constexpr unsigned FILE_ARCHIVED = 0x20;

// Seek origins.
inline constexpr int FILE_BEGIN = 0;
inline constexpr int FILE_CURRENT = 1;
inline constexpr int FILE_END = 2;

// Owns one descriptor; move-only; the destructor closes it.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  // Gives up ownership; the caller closes the descriptor (os_close).
  [[nodiscard]] int release() { int fd = fd_; fd_ = -1; return fd; }
  // Closes now; the code of the close (0 when nothing was open).
  rc_t close();

 private:
  int fd_ = -1;
};

// Opens PATH.  open_flag: OPEN_ACTION_*; open_mode: OPEN_ACCESS_* |
// OPEN_SHARE_* | OPEN_FLAGS_*.  A new file is created with mode 0666 less the
// umask, or 0444 less the umask when ATTRIBUTE has FILE_READONLY; a new or
// replaced file is given INITIAL_SIZE bytes (zeros).  Codes: 2 / 3 when the
// file / its directory is missing and may not be created, 110 when it exists
// and the flag says fail, 32 sharing violation, 5 access denied (also for a
// directory), 4 no handle below 999, 87 a bad flag or mode.
[[nodiscard]] rc_t os_open(std::string_view path, unsigned open_flag, unsigned open_mode,
                           File& out, unsigned* action = nullptr,
                           std::uint32_t initial_size = 0, unsigned attribute = FILE_NORMAL);

// Closes a raw handle (one given up by File::release).
rc_t os_close(int fd);

// Reads up to LEN bytes at the current position, looping over short reads
// and EINTR until LEN bytes or end of file; GOT is what was read (0 at end of
// file, with code 0).  On a pipe or terminal it returns what one read gave.
[[nodiscard]] rc_t os_read(int fd, void* buf, std::size_t len, std::size_t& got);

// Writes all LEN bytes, looping over short writes and EINTR; PUT is the count
// written (less than LEN only with a non-zero code).  109 on a broken pipe.
[[nodiscard]] rc_t os_write(int fd, const void* buf, std::size_t len, std::size_t& put);

// Moves the position (origin FILE_BEGIN / FILE_CURRENT / FILE_END); the new
// position in NEW_POS when given.  25 (seek error) before the start.
[[nodiscard]] rc_t os_seek(int fd, std::int64_t offset, int origin,
                           std::int64_t* new_pos = nullptr);
[[nodiscard]] rc_t os_tell(int fd, std::int64_t& pos);
// Length of the file; the position is not moved.
[[nodiscard]] rc_t os_size(int fd, std::int64_t& size);
// Sets the length: cut, or extended with zeros.  The position is not moved.
[[nodiscard]] rc_t os_truncate(int fd, std::int64_t new_size);
// Writes buffered data to the disk (fdatasync); fine on pipes and terminals.
[[nodiscard]] rc_t os_flush(int fd);

// Handle services used around child programs.
[[nodiscard]] rc_t os_make_pipe(File& read_end, File& write_end);
// Waits up to MS milliseconds (-1: no limit) until a read of FD would not
// block (data, end of file or an error); false on time-out.
[[nodiscard]] bool os_wait_readable(int fd, int ms);
// Makes reads and writes of FD wait (BLOCKING) or not; WAS gets the state
// before.  The state belongs to the open file, so every copy of FD (a
// child's too) shares it.
[[nodiscard]] rc_t os_set_blocking(int fd, bool blocking, bool* was = nullptr);
// A new handle for the same open file, below 999.
[[nodiscard]] rc_t os_dup(int fd, File& out);
// Makes TARGET refer to the open file of FD (closing what TARGET was).
[[nodiscard]] rc_t os_dup_to(int fd, int target);
[[nodiscard]] bool os_is_terminal(int fd);
// True when FD names an open handle.
[[nodiscard]] bool os_is_open(int fd);

// Name services.
[[nodiscard]] rc_t os_delete(std::string_view path);  // files only; 5 on a directory
// Renames (also across directories of one file system); 5 when the target
// exists or lies on another file system.
[[nodiscard]] rc_t os_rename(std::string_view from, std::string_view to);
[[nodiscard]] rc_t os_mkdir(std::string_view path);   // 5 when it exists
[[nodiscard]] rc_t os_rmdir(std::string_view path);   // 145 when not empty
[[nodiscard]] rc_t os_chdir(std::string_view path);
[[nodiscard]] std::string os_current_dir();           // Linux path, no trailing '/'
// True when PATH names an existing file (or directory, when DIRS_TOO).
[[nodiscard]] bool os_exists(std::string_view path, bool dirs_too = false);

// What the directory entry says about a file.
struct FileInfo {
  std::int64_t size = 0;
  unsigned attributes = 0;      // FILE_* bits
  std::time_t write_time = 0;   // last modification
  std::time_t access_time = 0;
  std::time_t create_time = 0;  // birth time where the file system keeps it, else write_time
};
[[nodiscard]] rc_t os_file_info(std::string_view path, FileInfo& out);
[[nodiscard]] rc_t os_file_info(int fd, FileInfo& out);
// Sets access and write times (create time cannot be set on Linux).
[[nodiscard]] rc_t os_set_file_times(std::string_view path, std::time_t access_time,
                                     std::time_t write_time);
[[nodiscard]] rc_t os_set_file_times(int fd, std::time_t access_time, std::time_t write_time);
// Applies FILE_READONLY (clears / restores the write bits); other bits ignored.
[[nodiscard]] rc_t os_set_attributes(std::string_view path, unsigned attributes);

// Free and total bytes of the file system holding PATH.
[[nodiscard]] rc_t os_free_space(std::string_view path, std::uint64_t& free_bytes,
                                 std::uint64_t* total_bytes = nullptr);

// Directory search.  PATTERN is a DOS path whose last component may hold
// wildcards (platform/path.h).  ATTRIBUTES selects what besides normal files
// is found: FILE_DIRECTORY adds directories, FILE_HIDDEN adds names beginning
// with '.'; "." and ".." are never returned.  Entries come in name order.
// Codes: 18 when nothing (more) matches, 3 when the directory is missing.
struct FindEntry {
  std::string name;  // as on disk
  FileInfo info;
};
class FindHandle {
 public:
  FindHandle() = default;
  FindHandle(FindHandle&&) noexcept = default;
  FindHandle& operator=(FindHandle&&) noexcept = default;
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  [[nodiscard]] bool is_open() const { return open_; }
  // Directory searched, as a Linux path ending in '/'.
  [[nodiscard]] const std::string& directory() const { return dir_; }

 private:
  friend rc_t os_find_first(std::string_view, unsigned, FindHandle&, FindEntry&);
  friend rc_t os_find_next(FindHandle&, FindEntry&);
  friend void os_find_close(FindHandle&);
  std::string dir_;
  std::vector<FindEntry> entries_;
  std::size_t next_ = 0;
  bool open_ = false;
};
[[nodiscard]] rc_t os_find_first(std::string_view pattern, unsigned attributes, FindHandle& h,
                                 FindEntry& first);
[[nodiscard]] rc_t os_find_next(FindHandle& h, FindEntry& next);
void os_find_close(FindHandle& h);

}  // namespace platform

// File services the record layer needs beside platform/file.h: reads and
// writes at a given offset (the handle's position is neither used nor
// moved, so threads sharing a handle cannot move each other's position),
// and the identity of a file (device and inode), which tells whether two
// names reach the same file whatever the names look like.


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
