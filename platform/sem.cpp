/*
 * Implements both semaphores on one wait helper. A system semaphore first settles which thread of
 * the object may go on, through Local, and then which process, through a file lock on the .own
 * file; names are taken, joined, tested and removed under a NameGuard of the same kind. A RAM
 * semaphore is a mutex-guarded flag whose waiters wake on clear().
 */
#include "platform/sem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/clock.h"
#include "platform/name_lock.h"
#include "platform/runtime.h"

namespace platform {
namespace {

constexpr const char* kKind = "sem";

// Waits on CV under LOCK until PRED holds; false on time-out (-1 forever).
template <class Pred>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, long timeout_ms,
              Pred pred) {
  if (timeout_ms < 0) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}

}  // namespace

// flock belongs to the open file, not to a thread, so a second thread locking the same own_fd_
// would succeed at once; owned keeps such threads apart. Held by pointer because a mutex cannot be
// moved.
struct SystemSemaphore::Local {
  std::mutex m;
  std::condition_variable cv;
  bool owned = false;
};

SystemSemaphore::SystemSemaphore() = default;
SystemSemaphore::~SystemSemaphore() { close(); }

SystemSemaphore::SystemSemaphore(SystemSemaphore&& other) noexcept { *this = std::move(other); }

SystemSemaphore& SystemSemaphore::operator=(SystemSemaphore&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    own_fd_ = other.own_fd_;
    path_ = std::move(other.path_);
    local_ = std::move(other.local_);
    other.fd_ = other.own_fd_ = -1;
  }
  return *this;
}

rc_t SystemSemaphore::create(std::string_view name, SystemSemaphore& out) {
  return out.hold(name, true);
}

rc_t SystemSemaphore::open(std::string_view name, SystemSemaphore& out) {
  return out.hold(name, false);
}

// The fields are filled in only after both descriptors are open, so a failure leaves the object
// closed.
rc_t SystemSemaphore::hold(std::string_view name, bool create) {
  close();
  std::string path = semaphore_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  detail::NameGuard guard(kKind);
  int fd = -1;
  if (rc_t rc = create ? detail::take_name(path, fd) : detail::join_name(path, fd)) return rc;
  std::string own = path + ".own";
  int own_fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (own_fd < 0) {
    rc_t rc = last_rc();
    ::close(fd);
    return rc;
  }
  fd_ = fd;
  own_fd_ = own_fd;
  path_ = std::move(path);
  local_ = std::make_unique<Local>();
  return NO_ERROR;
}

bool SystemSemaphore::exists(std::string_view name) {
  std::string path = semaphore_path(name);
  if (path.empty()) return false;
  detail::NameGuard guard(kKind);
  return detail::name_held(path);
}

rc_t SystemSemaphore::request(long timeout_ms) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  std::int64_t start = monotonic_ms();
  {
    std::unique_lock lock(local_->m);
    if (!wait_for(local_->cv, lock, timeout_ms, [this] { return !local_->owned; }))
      return ERROR_SEM_TIMEOUT;
    local_->owned = true;
  }
  // The file lock gets only the time left: of 200 ms, 150 spent on another thread leave 50. A late
  // wake-up at 201 would give -1, which means forever, hence the floor of 0.
  long left = timeout_ms < 0 ? -1 : long(timeout_ms - (monotonic_ms() - start));
  if (timeout_ms >= 0 && left < 0) left = 0;
  rc_t rc = detail::flock_exclusive(own_fd_, left);
  if (rc != NO_ERROR) {
    std::lock_guard lock(local_->m);
    local_->owned = false;
    local_->cv.notify_one();
  }
  return rc;
}

rc_t SystemSemaphore::clear() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(local_->m);
  if (!local_->owned) return NO_ERROR;
  ::flock(own_fd_, LOCK_UN);
  local_->owned = false;
  local_->cv.notify_one();
  return NO_ERROR;
}

bool SystemSemaphore::owned() const {
  if (!local_) return false;
  std::lock_guard lock(local_->m);
  return local_->owned;
}

void SystemSemaphore::close() {
  if (fd_ < 0) return;
  (void)clear();
  ::close(own_fd_);
  {
    detail::NameGuard guard(kKind);
    ::close(fd_);
    // Asked after fd_ is closed, as our own shared lock would otherwise count as a holder.
    if (!detail::name_held(path_)) detail::remove_name(path_);
  }
  fd_ = own_fd_ = -1;
  local_.reset();
}

// Wakes nobody, since no wait is for the flag to become set.
void RamSemaphore::set() {
  std::lock_guard lock(m_);
  set_ = true;
}

void RamSemaphore::clear() {
  std::lock_guard lock(m_);
  set_ = false;
  ++generation_;
  cv_.notify_all();
}

bool RamSemaphore::is_set() const {
  std::lock_guard lock(m_);
  return set_;
}

rc_t RamSemaphore::wait(long timeout_ms) {
  std::unique_lock lock(m_);
  return wait_for(cv_, lock, timeout_ms, [this] { return !set_; }) ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

// Watches the clear count instead of the flag: if another thread sets the flag again before this
// one wakes, the flag looks untouched but the count has gone from, say, 7 to 8. A time-out leaves
// the flag set.
rc_t RamSemaphore::set_wait(long timeout_ms) {
  std::unique_lock lock(m_);
  set_ = true;
  unsigned long gen = generation_;
  return wait_for(cv_, lock, timeout_ms, [this, gen] { return generation_ != gen; })
             ? NO_ERROR
             : ERROR_SEM_TIMEOUT;
}

rc_t RamSemaphore::request(long timeout_ms) {
  std::unique_lock lock(m_);
  if (!wait_for(cv_, lock, timeout_ms, [this] { return !set_; })) return ERROR_SEM_TIMEOUT;
  set_ = true;
  return NO_ERROR;
}

}  // namespace platform
