/*
 * Carries a pipe over a Unix-domain stream socket: NamedPipe binds and listens at a path, accepts
 * a client into its one PipeConnection, and passes peeks on to it. Both ends build their address
 * with socket_address, and create also uses connect_to to find out whether a name is still served.
 * The sockets are non-blocking, so connect, peek and read answer at once, and the waits are made
 * in poll_one. The exception is one-step mode, where the descriptor blocks and read_within waits
 * inside recv; the other calls then depend on MSG_DONTWAIT. The mode and the receive time-out
 * belong to the socket, so one_step_ and read_timeout_ms_ must follow it.
 */
#include "platform/npipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/poll.h"
#include "platform/runtime.h"

namespace platform {
namespace {

// A socket address for path.  sun_path holds 107 characters; a longer path
// is reached through its directory's descriptor under /proc/self/fd, which
// the caller keeps open (dir_fd) while it binds or connects.
rc_t socket_address(const std::string& path, sockaddr_un& addr, int& dir_fd) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  dir_fd = -1;
  std::string target = path;
  // The comparison is >= because the closing NUL needs a place as well.
  if (target.size() >= sizeof addr.sun_path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ERROR_FILENAME_EXCED_RANGE;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return last_rc();
    // With dir_fd 7 and a path ending in /node4, the target is /proc/self/fd/7/node4, 21
    // characters however deep the directory lies. Only a very long last component can still fail
    // the check below.
    target = "/proc/self/fd/" + std::to_string(dir_fd) + path.substr(slash);
    if (target.size() >= sizeof addr.sun_path) {
      ::close(dir_fd);
      dir_fd = -1;
      return ERROR_FILENAME_EXCED_RANGE;
    }
  }
  std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
  return NO_ERROR;
}

void close_dir(int& dir_fd) {
  if (dir_fd >= 0) ::close(dir_fd);
  dir_fd = -1;
}

int new_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Connects sock to path; the errno of a failure is kept.
bool connect_to(int sock, const std::string& path, rc_t& rc) {
  sockaddr_un addr;
  int dir_fd;
  rc = socket_address(path, addr, dir_fd);
  // Failures come in two kinds: rc is set when no address could be made, while false with rc at
  // NO_ERROR means connect failed and errno tells why. Callers must look at rc first.
  if (rc != NO_ERROR) return false;
  int r;
  do r = ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (r != 0 && errno == EINTR);
  // Closing the directory may overwrite errno, which the callers read after a false return.
  int err = errno;
  close_dir(dir_fd);
  errno = err;
  return r == 0 || err == EINPROGRESS;
}

// True when some program is listening on the socket file at path.
bool someone_listens(const std::string& path) {
  int sock = new_socket();
  if (sock < 0) return false;
  rc_t rc;
  bool on = connect_to(sock, path, rc);
  if (!on && errno == EAGAIN) on = true;  // listening, backlog full
  ::close(sock);
  return on;
}

using detail::poll_one;

}  // namespace

std::string pipe_socket_path(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  return pipe_path(name);
}

// ---- PipeConnection ----

PipeConnection::~PipeConnection() { (void)close(); }

// The member defaults are in place by now, so the close inside the assignment finds -1 and does
// nothing.
PipeConnection::PipeConnection(PipeConnection&& other) noexcept { *this = std::move(other); }

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
    write_timeout_ms_ = other.write_timeout_ms_;
    // The mode and the receive time-out move along with the descriptor, because the socket itself
    // carries both settings.
    one_step_ = std::exchange(other.one_step_, false);
    read_timeout_ms_ = std::exchange(other.read_timeout_ms_, 0);
  }
  return *this;
}

rc_t PipeConnection::open(std::string_view name, PipeConnection& out) {
  (void)out.close();
  std::string path = pipe_socket_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  int sock = new_socket();
  if (sock < 0) return last_rc();
  rc_t rc;
  if (!connect_to(sock, path, rc)) {
    // Saved before the close below can change it.
    int err = errno;
    ::close(sock);
    if (rc != NO_ERROR) return rc;
    // Refused means the socket file is there but nobody listens on it; EAGAIN means the listener's
    // backlog is full.
    if (err == ECONNREFUSED || err == EAGAIN) return ERROR_PIPE_BUSY;
    return rc_from_errno(err);
  }
  out.fd_ = sock;
  return NO_ERROR;
}

rc_t PipeConnection::adopt(int handle, PipeConnection& out) {
  (void)out.close();
  int type = 0;
  socklen_t len = sizeof type;
  // SO_TYPE fails on a descriptor that is no socket, so files and devices are turned away here.
  // Until the last step out stays closed, and handle is not owned by it.
  if (handle < 0 || ::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
      type != SOCK_STREAM)
    return ERROR_INVALID_HANDLE;
  int fl = ::fcntl(handle, F_GETFL);
  // O_NONBLOCK belongs to the open file description, so it changes for every duplicate of this
  // handle, in other processes too.
  if (fl < 0 || ::fcntl(handle, F_SETFL, fl | O_NONBLOCK) < 0) return last_rc();
  out.fd_ = handle;
  return NO_ERROR;
}

rc_t PipeConnection::close() {
  if (fd_ < 0) return NO_ERROR;
  // fd_ is cleared before the result is known, so no later call closes the number again. EINTR
  // counts as success because Linux has freed the descriptor by then.
  int r = ::close(std::exchange(fd_, -1));
  return (r == 0 || errno == EINTR) ? NO_ERROR : last_rc();
}

int PipeConnection::release() { return std::exchange(fd_, -1); }

rc_t PipeConnection::set_inheritable(bool inherit) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  int fl = ::fcntl(fd_, F_GETFD);
  if (fl < 0) return last_rc();
  fl = inherit ? (fl & ~FD_CLOEXEC) : (fl | FD_CLOEXEC);
  return ::fcntl(fd_, F_SETFD, fl) == 0 ? NO_ERROR : last_rc();
}

rc_t PipeConnection::peek(void* buf, std::size_t len, PipePeek& out) const {
  out = PipePeek{};
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  char one;
  // A call with len 0 still looks at one byte, since the state is worked out from what recv
  // answers; peeked then stays 0.
  void* into = len ? buf : &one;
  ssize_t n;
  do n = ::recv(fd_, into, len ? len : 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  // Zero is the end of the stream, and it shows only after the waiting bytes have been taken.
  // Until then a pipe whose other end closed normally still reports NP_CONNECTED.
  if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE))) {
    out.state = NP_CLOSING;
    return NO_ERROR;
  }
  if (n < 0 && errno != EAGAIN) return last_rc();
  out.state = NP_CONNECTED;
  if (n > 0) {
    out.peeked = len ? static_cast<std::size_t>(n) : 0;
    int avail = 0;
    // The whole queue is counted, not just what was copied: with "hi" waiting and len 1, peeked is
    // 1 and available is 2. If the count can't be had, the bytes just seen stand in for it.
    out.available = ::ioctl(fd_, FIONREAD, &avail) == 0 && avail > 0
                        ? static_cast<std::size_t>(avail)
                        : static_cast<std::size_t>(n);
  }
  return NO_ERROR;
}

rc_t PipeConnection::read(void* buf, std::size_t len, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (len == 0) return NO_ERROR;
  for (;;) {
    ssize_t n = ::recv(fd_, buf, len, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return NO_ERROR;
    }
    if (n == 0) return ERROR_BROKEN_PIPE;
    if (errno == EINTR) continue;
    // Nothing waiting is no error: got stays 0, which differs from the broken pipe answered above.
    if (errno == EAGAIN) return NO_ERROR;
    return last_rc();
  }
}

rc_t PipeConnection::write(const void* buf, std::size_t len, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto* p = static_cast<const char*>(buf);
  while (written < len) {
    ssize_t n = ::send(fd_, p + written, len - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return ERROR_BROKEN_PIPE;
      return last_rc();
    }
    // The time-out starts afresh at each wait, so it bounds a stall and not the whole write. A
    // slow reader that keeps taking bytes can hold the call for longer than write_timeout_ms_.
    int rev = poll_one(fd_, POLLOUT, write_timeout_ms_);
    if (rev == 0) return NO_ERROR;  // time-out: short count
    // If POLLOUT is set as well, the loop goes round and the next send decides what the error is.
    if (rev & (POLLHUP | POLLERR) && !(rev & POLLOUT)) return ERROR_BROKEN_PIPE;
  }
  return NO_ERROR;
}

rc_t PipeConnection::write(std::string_view text) {
  std::size_t written = 0;
  rc_t rc = write(text.data(), text.size(), written);
  // A short count becomes an error here, as this form has no way to tell the caller how much was
  // sent.
  if (rc == NO_ERROR && written < text.size()) return ERROR_TIMEOUT;
  return rc;
}

bool PipeConnection::wait_input(int ms) const {
  if (fd_ < 0) return false;
  // A hang-up counts as well as bytes, so the read that follows a true answer may report a broken
  // pipe.
  return poll_one(fd_, POLLIN, ms) != 0;
}

rc_t PipeConnection::read_within(void* buf, std::size_t len, std::size_t& got, int ms) {
  got = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // A zero wait must take the plain path even in one-step mode, because a receive time-out of 0
  // tells the socket to wait for ever.
  if (!one_step_ || ms == 0) {
    if (ms != 0 && !wait_input(ms)) return NO_ERROR;
    return read(buf, len, got);
  }
  if (len == 0) return NO_ERROR;
  // The socket keeps its time-out: set again only when it changes.
  const int want = ms < 0 ? 0 : ms;
  if (want != read_timeout_ms_) {
    // 1500 ms becomes 1 s and 500000 µs. A negative ms arrives here as 0, the socket's value for
    // no limit.
    timeval tv{want / 1000, (want % 1000) * 1000};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return last_rc();
    read_timeout_ms_ = want;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buf, len, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return NO_ERROR;
    }
    if (n == 0) return ERROR_BROKEN_PIPE;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Another user of the handle made it non-blocking again (an adopt):
      // the wait is made the other way rather than cut short.
      int fl = ::fcntl(fd_, F_GETFL);
      if (fl >= 0 && (fl & O_NONBLOCK) && wait_input(ms)) return read(buf, len, got);
      return NO_ERROR;
    }
    if (errno == ECONNRESET) return ERROR_BROKEN_PIPE;
    return last_rc();
  }
}

rc_t PipeConnection::set_one_step_reads(bool on) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (on == one_step_) return NO_ERROR;
  // A receive time-out left on the socket would outlive the mode, so it is taken off before the
  // flag changes.
  if (!on && read_timeout_ms_ != 0) {
    timeval none{0, 0};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) return last_rc();
    read_timeout_ms_ = 0;
  }
  // Every other call passes MSG_DONTWAIT, so only read_within waits.
  int fl = ::fcntl(fd_, F_GETFL);
  // one_step_ is set only after this succeeds, so a failed switch leaves the recorded mode as it
  // was.
  if (fl < 0 || ::fcntl(fd_, F_SETFL, on ? fl & ~O_NONBLOCK : fl | O_NONBLOCK) < 0) return last_rc();
  one_step_ = on;
  return NO_ERROR;
}

// ---- NamedPipe ----

NamedPipe::~NamedPipe() { (void)close(); }

NamedPipe::NamedPipe(NamedPipe&& other) noexcept { *this = std::move(other); }

NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept {
  if (this != &other) {
    (void)close();
    listen_fd_ = std::exchange(other.listen_fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    dev_ = std::exchange(other.dev_, 0);
    ino_ = std::exchange(other.ino_, 0);
    client_ = std::move(other.client_);
  }
  return *this;
}

rc_t NamedPipe::create(std::string_view name, NamedPipe& out) {
  (void)out.close();
  std::string path = pipe_socket_path(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  struct stat st{};
  // lstat judges the entry itself, so a symbolic link counts as something other than a socket and
  // is refused, not followed.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return ERROR_ALREADY_EXISTS;
    if (someone_listens(path)) return ERROR_PIPE_BUSY;
    ::unlink(path.c_str());  // left behind by a program that has gone
  }
  int sock = new_socket();
  if (sock < 0) return last_rc();
  sockaddr_un addr;
  int dir_fd;
  rc_t rc = socket_address(path, addr, dir_fd);
  if (rc == NO_ERROR && ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    rc = errno == EADDRINUSE ? ERROR_PIPE_BUSY : last_rc();
  close_dir(dir_fd);
  if (rc == NO_ERROR && ::listen(sock, 4) != 0) rc = last_rc();
  // The file exists only after bind. Its device and inode are kept so that close can tell it from
  // a later socket at the same path.
  if (rc == NO_ERROR && ::stat(path.c_str(), &st) != 0) rc = last_rc();
  if (rc != NO_ERROR) {
    ::close(sock);
    return rc;
  }
  out.listen_fd_ = sock;
  out.path_ = std::move(path);
  out.dev_ = st.st_dev;
  out.ino_ = st.st_ino;
  return NO_ERROR;
}

rc_t NamedPipe::connect() {
  if (listen_fd_ < 0) return ERROR_INVALID_HANDLE;
  // While one client is on, further ones wait in the listen backlog until disconnect makes room.
  if (client_.is_open()) return NO_ERROR;
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return PipeConnection::adopt(fd, client_);
    // ECONNABORTED concerns one client that gave up before it was accepted, so the next is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN) return ERROR_PIPE_NOT_CONNECTED;
    return last_rc();
  }
}

rc_t NamedPipe::disconnect() { return client_.close(); }

rc_t NamedPipe::close() {
  rc_t rc = client_.close();
  if (listen_fd_ >= 0) {
    struct stat st{};
    // Remove the name only while it is still the socket this pipe made.
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      ::unlink(path_.c_str());
    // The name is removed before the listening socket closes. An error from closing the client
    // takes precedence over one from here.
    if (::close(std::exchange(listen_fd_, -1)) != 0 && rc == NO_ERROR && errno != EINTR)
      rc = last_rc();
  }
  path_.clear();
  dev_ = ino_ = 0;
  return rc;
}

rc_t NamedPipe::peek(void* buf, std::size_t len, PipePeek& out) const {
  if (!client_.is_open()) {
    out = PipePeek{};
    out.state = listen_fd_ >= 0 ? NP_LISTENING : NP_DISCONNECTED;
    return listen_fd_ >= 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
  }
  return client_.peek(buf, len, out);
}

}  // namespace platform
