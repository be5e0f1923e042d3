/*
 * Keeps named shared memory as files under the runtime directory, mapped shared into each process.
 * create makes the file and marks its Segment as owner; attach maps an existing file at the size
 * it finds. Taking, joining, testing and unlinking a name happen under the "shm" NameGuard. free
 * undoes both kinds, but only an owner removes the name.
 */
#include "platform/segment.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/name_lock.h"
#include "platform/runtime.h"

namespace platform {
namespace {

constexpr const char* kKind = "shm";

// Leaves data untouched on failure, and reports each mmap failure as 8.
rc_t map(int fd, std::size_t size, void*& data) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  data = p;
  return NO_ERROR;
}

}  // namespace

Segment::~Segment() { free(); }

Segment::Segment(Segment&& other) noexcept { *this = std::move(other); }

// Lets go of the segment held so far, then takes over the other's. Clearing other.data_ makes its
// later free() do nothing, so mapping, handle and name are released once.
Segment& Segment::operator=(Segment&& other) noexcept {
  if (this != &other) {
    free();
    data_ = other.data_;
    size_ = other.size_;
    fd_ = other.fd_;
    owner_ = other.owner_;
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    other.data_ = nullptr;
    other.size_ = 0;
    other.fd_ = -1;
    other.owner_ = false;
  }
  return *this;
}

rc_t Segment::allocate(std::string_view name, std::size_t size, Segment& out) {
  return create(name, size, false, out);
}

rc_t Segment::allocate_private(std::string_view name, std::size_t size, Segment& out) {
  return create(name, size, true, out);
}

rc_t Segment::create(std::string_view name, std::size_t size, bool owner_only, Segment& out) {
  // Comes before the guard below, because free() takes that guard itself for an owner. It also
  // means that out is empty after any failure, even a bad name.
  out.free();
  if (size == 0) size = 65536;
  std::string path = segment_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  detail::NameGuard guard(kKind);
  int fd = -1;
  if (rc_t rc = owner_only ? detail::take_private_name(path, fd) : detail::take_name(path, fd))
    return rc;
  // From here a failure removes the file again, so no half-made segment stays under the name.
  void* data = nullptr;
  // A segment a dead process left behind starts again from zeros.
  if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, off_t(size)) != 0 || map(fd, size, data)) {
    ::close(fd);
    ::unlink(path.c_str());
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  out.data_ = data;
  out.size_ = size;
  out.fd_ = fd;
  out.owner_ = true;
  out.name_ = std::string(name);
  out.path_ = std::move(path);
  return NO_ERROR;
}

rc_t Segment::attach(std::string_view name, Segment& out) {
  out.free();
  std::string path = segment_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  detail::NameGuard guard(kKind);
  int fd = -1;
  if (rc_t rc = detail::join_name(path, fd)) return rc;
  struct stat st;
  void* data = nullptr;
  // An empty file can't be mapped, so it is answered like a missing one.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  if (rc_t rc = map(fd, std::size_t(st.st_size), data)) {
    ::close(fd);
    return rc;
  }
  out.data_ = data;
  out.size_ = std::size_t(st.st_size);
  out.fd_ = fd;
  out.owner_ = false;
  out.name_ = std::string(name);
  out.path_ = std::move(path);
  return NO_ERROR;
}

// Refuses with 183 while the name is held. Otherwise the unlink result is ignored, so a file
// already gone also answers 0.
rc_t Segment::remove_unheld(std::string_view name) {
  std::string path = segment_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  detail::NameGuard guard(kKind);
  if (detail::name_held(path)) return ERROR_ALREADY_EXISTS;
  ::unlink(path.c_str());
  return NO_ERROR;
}

// data_ decides whether anything is held, so a second call does nothing. A failed munmap is
// reported, but the handle and name are still given up.
rc_t Segment::free() {
  if (!data_) return NO_ERROR;
  rc_t rc = ::munmap(data_, size_) == 0 ? NO_ERROR : last_rc();
  // Unlinking removes only the name: processes that have the segment mapped keep their memory
  // until they unmap it.
  if (owner_) {
    detail::NameGuard guard(kKind);
    ::unlink(path_.c_str());
    ::close(fd_);
  } else {
    ::close(fd_);
  }
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
  owner_ = false;
  return rc;
}

}  // namespace platform
