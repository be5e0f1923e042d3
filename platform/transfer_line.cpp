/*
 * Moves bytes over one inherited descriptor, either a terminal or a stream socket; adopt settles
 * which, and is_serial() picks the branch wherever the two differ. Input goes from read into buf_
 * and is handed out between head_ and tail_, with a new read only once the buffer is used up.
 * Waits for input also watch the signal wake pipe, so a caught signal ends them early, while write
 * waits on the line alone. line_carrier judges whether a serial line is still alive, and a dead
 * one then turns into silence rather than an error.
 */
#include "platform/transfer_line.h"

#include <fcntl.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/signal_flags.h"

namespace platform {
namespace {

// SO_TYPE tells a stream socket from a datagram one; the fstat before it turns away pipes and
// plain files.
bool is_stream_socket(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t len = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

// The steady clock keeps deadlines right when the wall clock is set.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for FD (when >= 0) to show EVENTS or the wake pipe to fill.
// 1 ready, 0 time-out, -1 woken.
int wait_for(int fd, short events, int ms) {
  // poll skips an entry with a negative descriptor, so FD may be -1 to wait for the wake pipe
  // alone, and a missing wake pipe needs no case of its own.
  pollfd p[2] = {{fd, events, 0}, {signal_wake_fd(), POLLIN, 0}};
  // A fixed deadline: a poll restarted after an interruption waits only for what is left. A
  // negative MS waits without end.
  std::int64_t until = now_ms() + ms;
  for (;;) {
    int left = ms < 0 ? -1 : static_cast<int>(until - now_ms());
    if (ms >= 0 && left < 0) left = 0;
    int n = ::poll(p, 2, left);
    if (n < 0 && errno == EINTR) {
      // With a wake pipe in place the interruption itself counts as the signal; without one the
      // wait goes on.
      if (p[1].fd >= 0) return -1;
      continue;
    }
    if (n <= 0) return 0;
    if (p[1].revents & POLLIN) return -1;
    if (p[0].revents) return 1;
  }
}

}  // namespace

rc_t TransferLine::adopt(int handle, TransferLine& out) {
  // OUT is emptied first and fd_ set last, so a failed call leaves fd_ at -1.
  out = TransferLine{};
  if (handle < 0) return ERROR_INVALID_HANDLE;
  if (::isatty(handle)) {
    if (rc_t rc = SerialLine::adopt(handle, out.serial_)) return rc;
  } else if (!is_stream_socket(handle)) {
    return ERROR_INVALID_HANDLE;
  } else {
    // Reads and writes here rely on EAGAIN to get back control; on a blocking socket their
    // time-outs would not hold. The other status flags are kept.
    int fl = ::fcntl(handle, F_GETFL);
    if (fl < 0 || ::fcntl(handle, F_SETFL, fl | O_NONBLOCK) < 0) return last_rc();
  }
  out.fd_ = handle;
  return NO_ERROR;
}

rc_t TransferLine::bit_rate(std::uint32_t& rate) const {
  rate = 0;
  return is_serial() ? serial_.bit_rate(rate) : ERROR_INVALID_FUNCTION;
}

rc_t TransferLine::set_dcb(const SerialDcb& dcb) {
  return is_serial() ? serial_.set_dcb(dcb) : ERROR_INVALID_FUNCTION;
}

rc_t TransferLine::set_line_control(const LineControl& lc) {
  return is_serial() ? serial_.set_line_control(lc) : ERROR_INVALID_FUNCTION;
}

// A carrier that cannot be asked for counts as still there.
bool TransferLine::serial_gone() {
  bool on = true;
  return is_serial() && line_carrier(fd_, on) == NO_ERROR && !on;
}

// Reads what is there into the buffer, waiting up to MS for something.
bool TransferLine::fill(int ms, int& why) {
  why = LINE_TIMEOUT;
  if (fd_ < 0) return false;
  // Forgets what the buffer held, so callers come here only when head_ has reached tail_.
  head_ = tail_ = 0;
  std::int64_t until = now_ms() + ms;
  for (;;) {
    // Tried before any wait, so bytes already there are returned even with MS at 0.
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      tail_ = static_cast<std::size_t>(n);
      return true;
    }
    bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    int left = static_cast<int>(until - now_ms());
    if (left < 0) left = 0;
    if (gone) {
      // A serial line without carrier: nothing comes, as on a real port,
      // until the time-out (or a signal).  A closed socket: nothing at once.
      if (!is_serial() || !serial_gone()) return false;
      if (wait_for(-1, 0, left) < 0) why = LINE_WOKEN;
      return false;
    }
    if (n < 0 && errno == EINTR) {
      why = LINE_WOKEN;
      return false;
    }
    // A hang-up ends this wait as ready too, and the next read then meets it.
    int w = wait_for(fd_, POLLIN, left);
    if (w < 0) why = LINE_WOKEN;
    if (w <= 0) return false;
  }
}

int TransferLine::get_byte(int ms) {
  if (head_ < tail_) return buf_[head_++];
  int why = LINE_TIMEOUT;
  if (!fill(ms, why)) return why;
  return buf_[head_++];
}

bool TransferLine::wait_input(int ms) {
  if (head_ < tail_) return true;
  int why = LINE_TIMEOUT;
  return fill(ms, why);
}

// With 100 bytes left in buf_ and 50 in the kernel the answer is 150.
std::size_t TransferLine::waiting() {
  std::size_t n = tail_ - head_;
  int q = 0;
  if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &q) == 0 && q > 0) n += static_cast<std::size_t>(q);
  return n;
}

int TransferLine::wait_ready(int ms) {
  if (fd_ < 0) return 0;
  pollfd p[2] = {{fd_, POLLIN | POLLOUT, 0}, {signal_wake_fd(), POLLIN, 0}};
  int n;
  // Bytes in buf_ are input already, so poll then only looks, without waiting, whether there is
  // room as well.
  do n = ::poll(p, 2, head_ < tail_ ? 0 : ms);
  while (n < 0 && errno == EINTR && p[1].fd < 0);
  int ready = head_ < tail_ ? LINE_INPUT : 0;
  if (n <= 0 || (p[1].revents & POLLIN)) return ready;
  // A hang-up or error counts as input, so that the caller reads and finds the end there.
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) ready |= LINE_INPUT;
  if (p[0].revents & POLLOUT) ready |= LINE_ROOM;
  return ready;
}

std::size_t TransferLine::send_buffer() const {
  int size = 0;
  socklen_t len = sizeof size;
  if (fd_ < 0 || is_serial() || ::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0 || size < 0)
    return 0;
  return static_cast<std::size_t>(size);
}

std::size_t TransferLine::send_queued() const {
  int queued = 0;
  if (fd_ < 0 || is_serial() || ::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

rc_t TransferLine::write(const void* buf, std::size_t len) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  // Of 10000 bytes, a first call that takes 8192 leaves 1808 for the next round. The time-out
  // covers one wait for room, not the whole write.
  while (done < len) {
    // MSG_NOSIGNAL turns a closed far end into EPIPE; without it SIGPIPE could end the program.
    ssize_t n = is_serial() ? ::write(fd_, p + done, len - done)
                            : ::send(fd_, p + done, len - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (is_serial() && (errno == EIO || serial_gone())) return NO_ERROR;  // no carrier
      return errno == EPIPE || errno == ECONNRESET ? ERROR_BROKEN_PIPE : last_rc();
    }
    pollfd pf{fd_, POLLOUT, 0};
    int r;
    do r = ::poll(&pf, 1, write_timeout_ms_);
    while (r < 0 && errno == EINTR);
    if (r == 0) return ERROR_TIMEOUT;
    if (is_serial() && (pf.revents & (POLLHUP | POLLERR)) && serial_gone()) return NO_ERROR;
  }
  return NO_ERROR;
}

bool is_character_device(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

rc_t line_carrier(int handle, bool& on) {
  on = false;
  // Not isatty: a terminal that has hung up no longer answers it.
  if (handle < 0 || !is_character_device(handle)) return ERROR_INVALID_FUNCTION;
  int bits = 0;
  if (::ioctl(handle, TIOCMGET, &bits) == 0) {
    on = (bits & TIOCM_CAR) != 0;
    return NO_ERROR;
  }
  if (errno == EIO) return NO_ERROR;  // hung up: the terminal answers nothing more
  // These two errors mean that the device has no modem lines to ask about.
  if (errno != ENOTTY && errno != EINVAL) return last_rc();
  // A pseudo-terminal: carrier while the far end holds it open.
  pollfd p{handle, 0, 0};
  // Even with no events asked for, poll reports a hang-up or error.
  int r;
  do r = ::poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  on = !(r > 0 && (p.revents & (POLLHUP | POLLERR)));
  return NO_ERROR;
}

}  // namespace platform
