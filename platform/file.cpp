/*
 * Maps DOS-style file services onto Linux calls: names go through the path helpers, descriptors
 * are plain ints that a File can own, and results come back as return codes with data in reference
 * arguments. Calls that make new descriptors refuse numbers from NO_HANDLE up, and set
 * close-on-exec. Where errno alone is too coarse, ENOENT is split into a missing file and a
 * missing directory. A directory search is read completely by the first call and then handed out
 * entry by entry from the handle, so later calls do not touch the disk.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <climits>
#include <mutex>

#include "platform/path.h"
#include "platform/poll.h"

namespace platform {
namespace {

// Moves a fresh descriptor below NO_HANDLE, or gives up with 4.
rc_t keep_below_limit(int& fd) {
  if (fd < NO_HANDLE) return NO_ERROR;
  ::close(fd);
  // The -1 tells the caller that the descriptor is already closed; os_make_pipe relies on it to
  // avoid closing it twice.
  fd = -1;
  return ERROR_TOO_MANY_OPEN_FILES;
}

// Only the low three bits carry the access mode; -1 marks an unknown value, which os_open rejects
// before touching the disk.
int access_flags(unsigned mode) {
  switch (mode & 7) {
    case OPEN_ACCESS_READONLY: return O_RDONLY;
    case OPEN_ACCESS_WRITEONLY: return O_WRONLY;
    case OPEN_ACCESS_READWRITE: return O_RDWR;
    default: return -1;
  }
}

// What of PATH is missing: 3 when its directory is missing, else 2.
rc_t missing_rc(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // Without a slash, or with only a leading one, the directory is the current one or the root, so
  // only the file can be missing.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string dir = path.substr(0, slash);
  return (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND
                                                                : ERROR_PATH_NOT_FOUND;
}

// Open modes are reduced to two flock kinds: deny-read-write asks for the exclusive lock, every
// other share mode for the shared one. LOCK_NB makes a conflict answer at once instead of waiting.
// The lock belongs to the open file, so duplicates of the descriptor hold it too, until the last
// of them is closed.
rc_t share_lock(int fd, unsigned mode) {
  int op = ((mode & 0x70) == OPEN_SHARE_DENYREADWRITE) ? LOCK_EX : LOCK_SH;
  while (::flock(fd, op | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return ERROR_SHARING_VIOLATION;
    return NO_ERROR;  // a file system without flock: sharing not enforced
  }
  return NO_ERROR;
}

// A write to a pipe whose reader has gone must answer 109, not end the
// program: SIGPIPE is ignored once (children get the default back).
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only the default action is replaced, so a handler the program has installed stays in force.
    struct sigaction old {};
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  });
}

unsigned attributes_of(const struct stat& st, std::string_view name) {
  unsigned a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_DIRECTORY;
  else a |= FILE_ARCHIVED;
  // Read-only goes by the owner's write bit alone, whoever the caller is.
  if (!(st.st_mode & S_IWUSR)) a |= FILE_READONLY;
  if (!name.empty() && name[0] == '.') a |= FILE_HIDDEN;
  return a;
}

std::string base_name(const std::string& path) {
  // The search starts before the last character, so a trailing slash is not taken for the
  // separator: "/a/.b/" gives ".b/", whose leading dot still marks it hidden.
  std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileInfo info_of(const struct stat& st, std::string_view name) {
  FileInfo fi;
  fi.size = st.st_size;
  fi.attributes = attributes_of(st, name);
  fi.write_time = st.st_mtime;
  fi.access_time = st.st_atime;
  // The modification time stands in until os_file_info finds a real birth time.
  fi.create_time = st.st_mtime;
  return fi;
}

}  // namespace

File::~File() { close(); }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

rc_t File::close() {
  if (fd_ < 0) return NO_ERROR;
  // Ownership is given up before the close, so even a failed close is not repeated by the
  // destructor.
  return os_close(release());
}

rc_t os_close(int fd) {
  if (fd < 0 || fd == NO_HANDLE) return ERROR_INVALID_HANDLE;
  // Linux frees the descriptor even when close reports EINTR: never retry.
  if (::close(fd) != 0 && errno != EINTR) return last_rc();
  return NO_ERROR;
}

rc_t os_open(std::string_view dos_path, unsigned open_flag, unsigned open_mode, File& out,
             unsigned* action, std::uint32_t initial_size, unsigned attribute) {
  // Whatever out held is closed first, so a failed open leaves it without a file. The new
  // descriptor reaches out only on the last step, after every check has passed.
  out.close();
  int acc = access_flags(open_mode);
  // The low four bits say what to do with an existing file, the next four what to do when there is
  // none.
  unsigned if_exists = open_flag & 0x0F, if_new = open_flag & 0xF0;
  if (acc < 0 || if_exists > OPEN_ACTION_REPLACE_IF_EXISTS || if_new > OPEN_ACTION_CREATE_IF_NEW)
    return ERROR_INVALID_PARAMETER;
  std::string path = resolve_path(dos_path);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  int flags = acc | O_CLOEXEC | O_NOCTTY;
  if (open_mode & OPEN_FLAGS_WRITE_THROUGH) flags |= O_DSYNC;
  mode_t perm = (attribute & FILE_READONLY) ? 0444 : 0666;
  int fd = -1;
  unsigned act = FILE_EXISTED;
  // Opening and creating are separate calls so that act can tell which of them succeeded. If a
  // file appears between the two, O_EXCL gives EEXIST, fd stays -1 and the next round opens it as
  // existing. Eight rounds bound the loop when a file keeps coming and going.
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    fd = ::open(path.c_str(), flags);
    if (fd >= 0) {
      if (if_exists == OPEN_ACTION_FAIL_IF_EXISTS) {
        ::close(fd);
        return ERROR_OPEN_FAILED;
      }
      break;
    }
    if (errno == EINTR) continue;
    if (errno != ENOENT) return last_rc();
    if (if_new != OPEN_ACTION_CREATE_IF_NEW) return missing_rc(path);
    // Created by us, or by somebody else just now: then open it as existing.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, perm);
    if (fd >= 0) act = FILE_CREATED;
    else if (errno == ENOENT) return missing_rc(path);
    else if (errno != EEXIST && errno != EINTR) return last_rc();
  }
  if (fd < 0) return ERROR_OPEN_FAILED;
  if (rc_t rc = keep_below_limit(fd)) return rc;
  // From here f owns the descriptor, so each early return below closes it and drops its lock.
  File f(fd);
  struct stat st;
  // Linux lets a directory be opened for reading, so it has to be refused here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // The lock comes before the truncation: a file that another handle has locked against sharing
  // must not be emptied by an open that then fails. This is also why O_TRUNC is not among the
  // flags.
  if (rc_t rc = share_lock(fd, open_mode)) return rc;
  if (act == FILE_EXISTED && if_exists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    if (acc == O_RDONLY) return ERROR_ACCESS_DENIED;
    if (::ftruncate(fd, 0) != 0) return last_rc();
    act = FILE_TRUNCATED;
  }
  // The initial size applies only to a created or emptied file: with initial_size 100, an existing
  // 10-byte file that is merely opened keeps its 10 bytes. The added bytes read as zero.
  if (act != FILE_EXISTED && initial_size > 0 && acc != O_RDONLY &&
      ::ftruncate(fd, off_t(initial_size)) != 0)
    return last_rc();
  if (action) *action = act;
  out = std::move(f);
  return NO_ERROR;
}

rc_t os_read(int fd, void* buf, std::size_t len, std::size_t& got) {
  got = 0;
  char* p = static_cast<char*>(buf);
  struct stat st;
  // A regular file is read until len is full or the file ends. A pipe or terminal gets one
  // successful read, since asking again could block although data is already in hand.
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (got < len) {
    ssize_t n = ::read(fd, p + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already read are not lost to a later error: the call succeeds with a short count.
      return got ? NO_ERROR : last_rc();
    }
    if (n == 0) break;
    got += std::size_t(n);
    if (!regular) break;
  }
  return NO_ERROR;
}

rc_t os_write(int fd, const void* buf, std::size_t len, std::size_t& put) {
  put = 0;
  // This must come before the first write, since a broken pipe would otherwise raise the signal
  // instead of returning an error.
  ignore_sigpipe();
  const char* p = static_cast<const char*>(buf);
  while (put < len) {
    ssize_t n = ::write(fd, p + put, len - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_rc();
    }
    if (n == 0) return ERROR_WRITE_FAULT;
    put += std::size_t(n);
  }
  return NO_ERROR;
}

rc_t os_seek(int fd, std::int64_t offset, int origin, std::int64_t* new_pos) {
  int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR
             : origin == FILE_END ? SEEK_END : -1;
  if (whence < 0) return ERROR_INVALID_PARAMETER;
  off_t pos = ::lseek(fd, off_t(offset), whence);
  // The origin is already checked, so EINVAL here means a position before the start of the file or
  // one out of range.
  if (pos < 0) return errno == EINVAL ? ERROR_SEEK : last_rc();
  if (new_pos) *new_pos = pos;
  return NO_ERROR;
}

rc_t os_tell(int fd, std::int64_t& pos) { return os_seek(fd, 0, FILE_CURRENT, &pos); }

rc_t os_size(int fd, std::int64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_rc();
  size = st.st_size;
  return NO_ERROR;
}

rc_t os_truncate(int fd, std::int64_t new_size) {
  if (new_size < 0) return ERROR_INVALID_PARAMETER;
  while (::ftruncate(fd, off_t(new_size)) != 0) {
    // Negative sizes are gone by now, so EINVAL points to a descriptor that is not open for
    // writing or is not a regular file.
    if (errno != EINTR) return errno == EINVAL ? ERROR_ACCESS_DENIED : last_rc();
  }
  return NO_ERROR;
}

rc_t os_flush(int fd) {
  // Descriptors that cannot be synced, such as pipes, report EINVAL; they and read-only file
  // systems count as flushed.
  if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return last_rc();
  return NO_ERROR;
}

rc_t os_set_blocking(int fd, bool blocking, bool* was) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return last_rc();
  if (was) *was = (fl & O_NONBLOCK) == 0;
  // O_NONBLOCK belongs to the open file, so duplicates of the descriptor change with it; was lets
  // the caller put the old state back.
  int want = blocking ? fl & ~O_NONBLOCK : fl | O_NONBLOCK;
  if (want != fl && ::fcntl(fd, F_SETFL, want) < 0) return last_rc();
  return NO_ERROR;
}

bool os_wait_readable(int fd, int ms) { return detail::poll_one(fd, POLLIN, ms) != 0; }

rc_t os_make_pipe(File& read_end, File& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_rc();
  File r(fds[0]), w(fds[1]);
  int a = fds[0], b = fds[1];
  // The check closes a descriptor that is too high and sets its copy to -1. If a fails, b is not
  // tested and is still open; if b fails, a is. Both Files must let go first, or their destructors
  // would close the same numbers again.
  if (keep_below_limit(a) || keep_below_limit(b)) {
    (void)r.release(), (void)w.release();
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  read_end = std::move(r);
  write_end = std::move(w);
  return NO_ERROR;
}

rc_t os_dup(int fd, File& out) {
  // The duplicate shares file position and status flags with fd, but not the close-on-exec flag,
  // which is set here.
  int n = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (n < 0) return last_rc();
  if (rc_t rc = keep_below_limit(n)) return rc;
  out = File(n);
  return NO_ERROR;
}

rc_t os_dup_to(int fd, int target) {
  if (target < 0 || target >= NO_HANDLE) return ERROR_INVALID_HANDLE;
  // dup3 rejects two equal numbers with EINVAL, so this case only checks that the descriptor is
  // open.
  if (fd == target) return os_is_open(fd) ? NO_ERROR : ERROR_INVALID_HANDLE;
  while (::dup3(fd, target, O_CLOEXEC) < 0) {
    // EBUSY is a passing clash with another thread that is just opening the target number, so it
    // is retried like EINTR.
    if (errno != EINTR && errno != EBUSY) return last_rc();
  }
  return NO_ERROR;
}

bool os_is_terminal(int fd) { return ::isatty(fd) == 1; }
bool os_is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

rc_t os_delete(std::string_view dos_path) {
  std::string path = resolve_path(dos_path);
  struct stat st;
  // lstat looks at the name itself: a symbolic link to a directory is not refused as one, and
  // unlink removes the link, not what it points to.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? missing_rc(path) : last_rc();
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (::unlink(path.c_str()) != 0) return last_rc();
  return NO_ERROR;
}

rc_t os_rename(std::string_view from, std::string_view to) {
  std::string src = resolve_path(from), dst = resolve_path(to);
  // The kernel checks for an existing target and renames in one step, so an existing file is not
  // overwritten.
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
    return NO_ERROR;
  if (errno == EINVAL) {  // file system without RENAME_NOREPLACE
    struct stat st;
    // lstat also finds a symbolic link whose target is gone, so such a name counts as taken.
    if (::lstat(dst.c_str(), &st) == 0) return ERROR_ACCESS_DENIED;
    if (::rename(src.c_str(), dst.c_str()) == 0) return NO_ERROR;
  }
  if (errno == EEXIST || errno == EXDEV) return ERROR_ACCESS_DENIED;
  // ENOENT does not say which name is at fault: if the source is there, the target's directory
  // must be missing.
  if (errno == ENOENT) return ::access(src.c_str(), F_OK) == 0 ? missing_rc(dst) : missing_rc(src);
  return last_rc();
}

rc_t os_mkdir(std::string_view dos_path) {
  std::string path = resolve_path(dos_path);
  if (::mkdir(path.c_str(), 0777) != 0)
    return errno == EEXIST ? ERROR_ACCESS_DENIED : errno == ENOENT ? ERROR_PATH_NOT_FOUND : last_rc();
  return NO_ERROR;
}

rc_t os_rmdir(std::string_view dos_path) {
  std::string path = resolve_path(dos_path);
  if (::rmdir(path.c_str()) != 0)
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : errno == ENOENT ? ERROR_PATH_NOT_FOUND : last_rc();
  return NO_ERROR;
}

rc_t os_chdir(std::string_view dos_path) {
  std::string path = resolve_path(dos_path);
  if (::chdir(path.c_str()) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : last_rc();
  return NO_ERROR;
}

std::string os_current_dir() {
  char buf[PATH_MAX];
  // An empty string means the directory could not be determined.
  if (!::getcwd(buf, sizeof buf)) return {};
  return buf;
}

bool os_exists(std::string_view dos_path, bool dirs_too) {
  struct stat st;
  if (::stat(resolve_path(dos_path).c_str(), &st) != 0) return false;
  return dirs_too || !S_ISDIR(st.st_mode);
}

rc_t os_file_info(std::string_view dos_path, FileInfo& out) {
  std::string path = resolve_path(dos_path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? missing_rc(path) : last_rc();
  out = info_of(st, base_name(path));
  struct statx sx;
  // Not every file system records a birth time; stx_mask tells whether the field was really filled
  // in.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    out.create_time = sx.stx_btime.tv_sec;
  return NO_ERROR;
}

rc_t os_file_info(int fd, FileInfo& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_rc();
  // A descriptor carries no name, so the hidden attribute is never set here.
  out = info_of(st, {});
  struct statx sx;
  // The empty path together with AT_EMPTY_PATH makes statx work on the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    out.create_time = sx.stx_btime.tv_sec;
  return NO_ERROR;
}

rc_t os_set_file_times(std::string_view dos_path, std::time_t access_time, std::time_t write_time) {
  std::string path = resolve_path(dos_path);
  struct timespec ts[2] = {{access_time, 0}, {write_time, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) return last_rc();
  return NO_ERROR;
}

rc_t os_set_file_times(int fd, std::time_t access_time, std::time_t write_time) {
  struct timespec ts[2] = {{access_time, 0}, {write_time, 0}};
  if (::futimens(fd, ts) != 0) return last_rc();
  return NO_ERROR;
}

// Only the read-only attribute has an effect. Setting it removes all write bits; clearing it adds
// write bits only if the owner has none, as the umask allows: 0444 with umask 022 becomes 0644,
// with umask 002 it becomes 0664. The owner's bit is added whatever the umask says.
rc_t os_set_attributes(std::string_view dos_path, unsigned attributes) {
  std::string path = resolve_path(dos_path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? missing_rc(path) : last_rc();
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_READONLY) {
    mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else if (!(mode & S_IWUSR)) {
    // The umask can be read only by setting it, so the old value is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode |= mode_t((S_IWUSR | S_IWGRP | S_IWOTH) & ~mask) | S_IWUSR;
  }
  if (::chmod(path.c_str(), mode) != 0) return last_rc();
  return NO_ERROR;
}

rc_t os_free_space(std::string_view dos_path, std::uint64_t& free_bytes, std::uint64_t* total_bytes) {
  std::string path = resolve_path(dos_path);
  if (path.empty()) path.push_back('.');
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : last_rc();
  // f_bavail leaves out blocks reserved for the superuser, so free and used space together can
  // fall short of the total.
  free_bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
  if (total_bytes) *total_bytes = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
  return NO_ERROR;
}

rc_t os_find_first(std::string_view pattern, unsigned attributes, FindHandle& h, FindEntry& first) {
  os_find_close(h);
  std::string native = dos_to_native(pattern);
  std::size_t slash = native.rfind('/');
  // "sub/x*" splits into directory "sub/" and mask "x*"; "sub/" alone leaves an empty mask, which
  // becomes "*".
  std::string dir = slash == std::string::npos ? "" : native.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
  if (!dir.empty()) dir = resolve_path(dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (mask.empty()) mask.push_back('*');
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : last_rc();
  std::vector<FindEntry> found;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !(attributes & FILE_HIDDEN)) continue;
    if (!wildcard_match(mask, name)) continue;
    struct stat st;
    // Links are followed; an entry that has vanished since readdir, or a link that leads nowhere,
    // is passed over.
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
    // Directories appear only on request and next to files, not instead of them; devices, pipes
    // and sockets never do.
    if (S_ISDIR(st.st_mode) ? !(attributes & FILE_DIRECTORY) : !S_ISREG(st.st_mode)) continue;
    found.push_back({std::string(name), info_of(st, name)});
  }
  ::closedir(d);
  // readdir promises no order; sorting by byte value makes it repeatable, with capitals before
  // small letters.
  std::sort(found.begin(), found.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  // The handle is still closed here, so a following os_find_next answers ERROR_INVALID_HANDLE.
  if (found.empty()) return ERROR_NO_MORE_FILES;
  h.dir_ = dir;
  h.entries_ = std::move(found);
  h.next_ = 0;
  h.open_ = true;
  return os_find_next(h, first);
}

rc_t os_find_next(FindHandle& h, FindEntry& next) {
  if (!h.open_) return ERROR_INVALID_HANDLE;
  // The handle stays open at the end, so further calls give the same answer until it is closed.
  if (h.next_ >= h.entries_.size()) return ERROR_NO_MORE_FILES;
  next = h.entries_[h.next_++];
  return NO_ERROR;
}

void os_find_close(FindHandle& h) {
  h.entries_.clear();
  h.dir_.clear();
  h.next_ = 0;
  h.open_ = false;
}

}  // namespace platform

namespace platform {

// Unlike os_read, this keeps going on any kind of descriptor and reports an error even after a
// partial read; got then tells how much arrived.
rc_t os_pread(int fd, void* buf, std::size_t len, std::int64_t offset, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < len) {
    ssize_t n = ::pread(fd, p + got, len - got, static_cast<off_t>(offset + std::int64_t(got)));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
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
    // A zero return leaves errno without meaning, so it gets a code of its own.
    return n == 0 ? ERROR_WRITE_FAULT : last_rc();
  }
  return NO_ERROR;
}

namespace {
FileId id_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

rc_t os_file_id(std::string_view path, FileId& out) {
  std::string native = resolve_path(path);
  struct stat st;
  // stat follows links, so a link and its target yield the same identity.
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
  // A descriptor that cannot be examined counts as not regular.
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace platform
