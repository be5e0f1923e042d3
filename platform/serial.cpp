/*
 * Runs a serial port or pseudo-terminal through termios, poll and modem ioctls on one non-blocking
 * descriptor. open() opens and locks the device, adopt() takes over a descriptor and learns what
 * it supports, and set_dcb() stores the time-outs that read(), write() and drain_output() use
 * later. A pseudo-terminal has no modem lines, so its input signals are made up from whether the
 * far end is still there; once hung_ is set, reads return no bytes and writes count as done.
 * com_event() gathers changes since its last call from driver counters or, failing those, from
 * signals and byte totals.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/poll.h"

namespace platform {
namespace {

struct RateCode {
  std::uint32_t rate;
  speed_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

constexpr std::uint16_t kQueueSize = 4096;

using detail::poll_one;

// DCB time-outs count hundredths of a second: 50 becomes 500 ms, and the largest, 65535, fits an
// int as 655350.
int ms_of(std::uint16_t hundredths) { return static_cast<int>(hundredths) * 10; }

}  // namespace

// COM names count from 1 and tty names from 0, so COM1 gives /dev/ttyS0. COM0, or a name with
// other characters after COM, comes back unchanged.
std::string com_device_path(std::string_view name) {
  if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(name[2])) == 'M') {
    unsigned n = 0;
    bool digits = true;
    for (char c : name.substr(3)) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 1000) {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return std::string(name);
}

SerialLine::~SerialLine() { (void)close(); }

SerialLine::SerialLine(SerialLine&& other) noexcept { *this = std::move(other); }

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    pty_ = other.pty_;
    hung_ = other.hung_.load();
    dcb_ = other.dcb_;
    out_sig_ = other.out_sig_;
    last_in_ = other.last_in_;
    events_ = other.events_;
    rx_seen_ = other.rx_seen_;
    rx_total_ = other.rx_total_;
    icount_ = other.icount_;
    have_icount_ = other.have_icount_;
    other.reset();
  }
  return *this;
}

void SerialLine::reset() {
  fd_ = -1;
  path_.clear();
  pty_ = have_icount_ = false;
  hung_ = false;
  dcb_ = SerialDcb{};
  out_sig_ = SIG_DTR | SIG_RTS;
  last_in_ = 0;
  events_ = 0;
  rx_seen_ = rx_total_ = 0;
  icount_ = Counters{};
}

// Builds the line in a local object and moves it to out at the end, so a failure leaves out
// closed. The lock is advisory: exclusive shuts out all who lock the same device, shared only
// those who want it exclusive, and LOCK_NB turns a conflict into an error at once. O_NONBLOCK
// keeps the open itself from waiting for carrier.
rc_t SerialLine::open(std::string_view device, bool exclusive, SerialLine& out) {
  (void)out.close();
  std::string path = com_device_path(device);
  int fd;
  do fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_rc();
  if (!::isatty(fd)) {
    ::close(fd);
    return ERROR_OPEN_FAILED;
  }
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  SerialLine line;
  rc_t rc = adopt(fd, line);
  // adopt() takes ownership only on success, so fd is still ours to close here; after it, line's
  // destructor does that.
  if (rc != NO_ERROR) {
    ::close(fd);
    return rc;
  }
  line.path_ = std::move(path);
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | HUPCL;
    tio.c_cc[VMIN] = 1;  // an empty queue reads as EAGAIN, not as end of file
    tio.c_cc[VTIME] = 0;
    (void)::tcsetattr(fd, TCSANOW, &tio);
  }
  rc = line.set_dcb(SerialDcb{});
  if (rc != NO_ERROR) return rc;
  out = std::move(line);
  return NO_ERROR;
}

rc_t SerialLine::adopt(int handle, SerialLine& out) {
  (void)out.close();
  if (handle < 0 || !::isatty(handle)) return ERROR_INVALID_HANDLE;
  int fl = ::fcntl(handle, F_GETFL);
  if (fl < 0 || ::fcntl(handle, F_SETFL, fl | O_NONBLOCK) < 0) return last_rc();
  out.fd_ = handle;
  int bits = 0;
  // A pseudo-terminal driver knows no modem lines and refuses TIOCMGET with one of these codes;
  // another failure leaves pty_ false.
  out.pty_ = ::ioctl(handle, TIOCMGET, &bits) != 0 && (errno == ENOTTY || errno == EINVAL);
  if (!out.pty_) {
    out.out_sig_ = static_cast<std::uint8_t>(((bits & TIOCM_DTR) ? SIG_DTR : 0) |
                                             ((bits & TIOCM_RTS) ? SIG_RTS : 0));
    serial_icounter_struct ic{};
    out.have_icount_ = ::ioctl(handle, TIOCGICOUNT, &ic) == 0;
    if (out.have_icount_)
      out.icount_ = {ic.cts, ic.dsr, ic.rng, ic.dcd, ic.rx, ic.tx,
                     ic.frame + ic.overrun + ic.parity + ic.buf_overrun, ic.brk};
  }
  std::uint8_t in = 0;
  if (out.input_signals(in) == NO_ERROR) out.last_in_ = in;
  return NO_ERROR;
}

rc_t SerialLine::close() {
  if (fd_ < 0) return NO_ERROR;
  int r = ::close(fd_);
  // On Linux the descriptor is gone even after EINTR, and a second close could hit one just opened
  // elsewhere.
  rc_t rc = (r == 0 || errno == EINTR) ? NO_ERROR : last_rc();
  reset();
  return rc;
}

// Hands the descriptor to the caller, still open and with any lock on it; -1 when there was none.
int SerialLine::release() {
  int fd = fd_;
  reset();
  return fd;
}

rc_t SerialLine::set_inheritable(bool inherit) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  int fl = ::fcntl(fd_, F_GETFD);
  if (fl < 0) return last_rc();
  fl = inherit ? (fl & ~FD_CLOEXEC) : (fl | FD_CLOEXEC);
  return ::fcntl(fd_, F_SETFD, fl) == 0 ? NO_ERROR : last_rc();
}

bool SerialLine::hung_up() {
  if (!pty_ || fd_ < 0) return false;
  // A zero time-out only looks. Once seen, a hang-up is remembered and the poll is skipped.
  if (!hung_ && (poll_one(fd_, 0, 0) & (POLLHUP | POLLERR))) hung_ = true;
  return hung_;
}

// A terminal call failed: on a pseudo-terminal whose far end has gone
// there is nothing to control any more, which is no error.
rc_t SerialLine::tty_error() {
  // Saved first, because hung_up() polls and may change errno.
  int err = errno;
  if (pty_ && (err == EIO || hung_up())) {
    hung_ = true;
    return NO_ERROR;
  }
  return rc_from_errno(err);
}

rc_t SerialLine::set_bit_rate(std::uint32_t rate) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  for (const auto& r : kRates) {
    if (r.rate != rate) continue;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return tty_error();
    ::cfsetispeed(&tio, r.code);
    ::cfsetospeed(&tio, r.code);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return tty_error();
    return NO_ERROR;
  }
  return ERROR_INVALID_PARAMETER;
}

// Reads the output speed; a code outside kRates gives rate 0 with NO_ERROR.
rc_t SerialLine::bit_rate(std::uint32_t& rate) const {
  rate = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return last_rc();
  speed_t code = ::cfgetospeed(&tio);
  for (const auto& r : kRates)
    if (r.code == code) rate = r.rate;
  return NO_ERROR;
}

rc_t SerialLine::set_line_control(const LineControl& lc) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (lc.data_bits < 5 || lc.data_bits > 8 || lc.parity > PARITY_SPACE || lc.stop_bits > STOP_2)
    return ERROR_INVALID_PARAMETER;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return tty_error();
  constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // Old size, parity and stop bits go first, since the new ones are ORed in. Data bits 5 to 8
  // index the table: 7 gives sizes[2], CS7.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= sizes[lc.data_bits - 5];
  // CMSPAR makes the parity bit constant: with PARODD it is 1 (mark), without it 0 (space).
  switch (lc.parity) {
    case PARITY_ODD: tio.c_cflag |= PARENB | PARODD; break;
    case PARITY_EVEN: tio.c_cflag |= PARENB; break;
    case PARITY_MARK: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case PARITY_SPACE: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (lc.stop_bits != STOP_1) tio.c_cflag |= CSTOPB;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return tty_error();
  return NO_ERROR;
}

rc_t SerialLine::set_dcb(const SerialDcb& dcb) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // Stored before the terminal calls, so new time-outs hold even if those fail.
  dcb_ = dcb;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return tty_error();
  // CRTSCTS is one switch for both directions, so CTS output control, DTR handshake or RTS
  // handshake each turn it on.
  bool hw = (dcb.handshake & (DCB_CTS_OUTPUT | DCB_DTR_HANDSHAKE)) ||
            (dcb.flow & 0xC0) == DCB_RTS_HANDSHAKE;
  if (hw) tio.c_cflag |= CRTSCTS;
  else tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF);
  if (dcb.flow & DCB_XON_TRANSMIT) tio.c_iflag |= IXON;
  if (dcb.flow & DCB_XON_RECEIVE) tio.c_iflag |= IXOFF;
  if (dcb.xon_char) tio.c_cc[VSTART] = static_cast<cc_t>(dcb.xon_char);
  if (dcb.xoff_char) tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.xoff_char);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return tty_error();
  // DTR and RTS go up for any non-zero control mode: with flow 0x40, 0x40 & 0xC0 is not 0, so RTS
  // is raised.
  std::uint8_t sig = 0;
  if ((dcb.handshake & 0x03) != 0) sig |= SIG_DTR;
  if ((dcb.flow & 0xC0) != 0) sig |= SIG_RTS;
  out_sig_ = sig;
  return apply_signals();
}

rc_t SerialLine::apply_signals() {
  if (pty_) return NO_ERROR;
  int set = 0, clear = 0;
  ((out_sig_ & SIG_DTR) ? set : clear) |= TIOCM_DTR;
  ((out_sig_ & SIG_RTS) ? set : clear) |= TIOCM_RTS;
  if (::ioctl(fd_, TIOCMBIS, &set) != 0 || ::ioctl(fd_, TIOCMBIC, &clear) != 0) return last_rc();
  return NO_ERROR;
}

rc_t SerialLine::set_modem_control(std::uint8_t on_mask, std::uint8_t off_mask) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // off_mask names the lines to keep, so it wins over on_mask: RTS set in on_mask but zero in
  // off_mask ends low.
  out_sig_ = static_cast<std::uint8_t>((out_sig_ | on_mask) & off_mask & (SIG_DTR | SIG_RTS));
  return apply_signals();
}

rc_t SerialLine::output_signals(std::uint8_t& sig) {
  sig = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (pty_) {
    sig = out_sig_;
    return NO_ERROR;
  }
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return last_rc();
  sig = static_cast<std::uint8_t>(((bits & TIOCM_DTR) ? SIG_DTR : 0) |
                                  ((bits & TIOCM_RTS) ? SIG_RTS : 0));
  return NO_ERROR;
}

// Const, so a hang-up found here shows in the signals but is not stored in hung_; input_signals()
// does that. A live pseudo-terminal shows CTS, DSR and DCD on, a dead one none.
rc_t SerialLine::query_input_signals(std::uint8_t& sig) const {
  sig = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (pty_) {
    if (!hung_ && !(poll_one(fd_, 0, 0) & (POLLHUP | POLLERR))) sig = SIG_CTS | SIG_DSR | SIG_DCD;
    return NO_ERROR;
  }
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return last_rc();
  sig = static_cast<std::uint8_t>(((bits & TIOCM_CTS) ? SIG_CTS : 0) |
                                  ((bits & TIOCM_DSR) ? SIG_DSR : 0) |
                                  ((bits & TIOCM_RNG) ? SIG_RI : 0) |
                                  ((bits & TIOCM_CAR) ? SIG_DCD : 0));
  return NO_ERROR;
}

rc_t SerialLine::input_signals(std::uint8_t& sig) {
  rc_t rc = query_input_signals(sig);
  if (rc != NO_ERROR) return rc;
  if (pty_ && !(sig & SIG_DCD)) hung_ = true;
  // With counters, com_event() sees the changes itself, and noting them here could report the same
  // change twice.
  if (!have_icount_) note_signals(sig);
  return NO_ERROR;
}

bool SerialLine::carrier() {
  std::uint8_t sig = 0;
  return input_signals(sig) == NO_ERROR && (sig & SIG_DCD);
}

void SerialLine::note_signals(std::uint8_t now) {
  std::uint8_t changed = now ^ last_in_;
  if (changed & SIG_CTS) events_ |= EV_CTS;
  if (changed & SIG_DSR) events_ |= EV_DSR;
  if (changed & SIG_DCD) events_ |= EV_DCD;
  // Ring counts on its rising edge alone; the other lines count both ways.
  if ((changed & SIG_RI) && (now & SIG_RI)) events_ |= EV_RING;
  last_in_ = now;
}

rc_t SerialLine::com_event(std::uint16_t& events) {
  events = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // Counters catch a pulse that began and ended between two calls, which comparing levels would
  // miss.
  if (have_icount_) {
    serial_icounter_struct ic{};
    if (::ioctl(fd_, TIOCGICOUNT, &ic) != 0) return last_rc();
    Counters now{ic.cts, ic.dsr, ic.rng, ic.dcd, ic.rx, ic.tx,
                 ic.frame + ic.overrun + ic.parity + ic.buf_overrun, ic.brk};
    if (now.cts != icount_.cts) events_ |= EV_CTS;
    if (now.dsr != icount_.dsr) events_ |= EV_DSR;
    if (now.rng != icount_.rng) events_ |= EV_RING;
    if (now.dcd != icount_.dcd) events_ |= EV_DCD;
    if (now.rx != icount_.rx) events_ |= EV_RXCHAR;
    if (now.tx != icount_.tx) events_ |= EV_TXEMPTY;
    if (now.errors != icount_.errors) events_ |= EV_ERROR;
    if (now.brk != icount_.brk) events_ |= EV_BREAK;
    icount_ = now;
  } else {
    std::uint8_t sig = 0;
    (void)input_signals(sig);
    QueueCount q;
    (void)receive_queue(q);
    // Bytes read plus bytes waiting: reading moves them from one to the other and leaves the sum
    // alone. With rx_seen_ 10, 8 read and 5 queued make 13, so EV_RXCHAR is set. A flush lowers
    // the sum, and the new baseline follows it down.
    std::uint64_t received = rx_total_ + q.count;
    if (received > rx_seen_) events_ |= EV_RXCHAR;
    rx_seen_ = received;
  }
  events = events_;
  events_ = 0;
  return NO_ERROR;
}

rc_t SerialLine::receive_queue(QueueCount& q) {
  q = QueueCount{0, kQueueSize};
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (hung_up()) return NO_ERROR;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return tty_error();
  // Clamped, because 70000 cut to 16 bits would read as 4464.
  q.count = static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n);
  return NO_ERROR;
}

rc_t SerialLine::transmit_queue(QueueCount& q) {
  q = QueueCount{0, kQueueSize};
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (hung_up()) return NO_ERROR;
  int n = 0;
  if (::ioctl(fd_, TIOCOUTQ, &n) != 0) return tty_error();
  q.count = static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n);
  return NO_ERROR;
}

rc_t SerialLine::flush_input() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (hung_up()) return NO_ERROR;
  if (::tcflush(fd_, TCIFLUSH) != 0) return tty_error();
  return NO_ERROR;
}

rc_t SerialLine::flush_output() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (hung_up()) return NO_ERROR;
  if (::tcflush(fd_, TCOFLUSH) != 0) return tty_error();
  return NO_ERROR;
}

rc_t SerialLine::start_transmit() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  return ::tcflow(fd_, TCOON) == 0 ? NO_ERROR : tty_error();
}

rc_t SerialLine::transmit_xon_now() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  return ::tcflow(fd_, TCION) == 0 ? NO_ERROR : tty_error();
}

rc_t SerialLine::drain_output() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // Bounded: a port held by flow control must not hold its caller forever.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms_of(dcb_.write_timeout));
  for (;;) {
    QueueCount q;
    rc_t rc = transmit_queue(q);
    if (rc != NO_ERROR || q.count == 0) return rc;
    // Tested after the queue, so an empty queue succeeds even past the deadline. A write_timeout
    // of 50 allows 500 ms, looked at every 10.
    if (std::chrono::steady_clock::now() >= until) return ERROR_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// True after a hang-up or error too, so the caller goes on to read() and finds out; false means
// time-out or not open.
bool SerialLine::wait_input(int ms) {
  if (fd_ < 0) return false;
  if (hung_up()) return true;
  return poll_one(fd_, POLLIN, ms) != 0;
}

// Fills buf until len, a time-out or a hang-up, each of which is NO_ERROR, so got alone tells how
// much came. In wait-some mode the first bytes end it; in no-wait mode an empty queue does. The
// read time-out starts afresh after each piece, so it limits the gap between bytes, not the whole
// call.
rc_t SerialLine::read(void* buf, std::size_t len, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const std::uint8_t mode = dcb_.timeouts & DCB_READ_MODE_MASK;
  auto* p = static_cast<unsigned char*>(buf);
  while (got < len) {
    if (hung_) return NO_ERROR;
    ssize_t n = ::read(fd_, p + got, len - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      rx_total_ += static_cast<std::uint64_t>(n);
      if (mode == DCB_READ_WAIT_SOME) return NO_ERROR;
      continue;
    }
    if (n == 0) {  // a hung-up terminal reads as end of file
      if (hung_up()) return NO_ERROR;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN) {
      if (pty_ && errno == EIO) {
        hung_ = true;
        return NO_ERROR;
      }
      return last_rc();
    }
    if (mode == DCB_READ_NO_WAIT) return NO_ERROR;
    int rev = poll_one(fd_, POLLIN, ms_of(dcb_.read_timeout));
    if (rev == 0) return NO_ERROR;  // timed out
    if (!(rev & POLLIN)) {  // hang-up or error: nothing more will come
      (void)hung_up();
      return NO_ERROR;
    }
  }
  return NO_ERROR;
}

rc_t SerialLine::write(const void* buf, std::size_t len, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto* p = static_cast<const unsigned char*>(buf);
  const int wait_ms = (dcb_.timeouts & DCB_WRITE_INFINITE) ? -1 : ms_of(dcb_.write_timeout);
  while (written < len) {
    if (hung_up()) {  // no far end: the bytes go nowhere, as without carrier
      written = len;
      return NO_ERROR;
    }
    ssize_t n = ::write(fd_, p + written, len - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (pty_ && errno == EIO) {
        hung_ = true;
        // Back to the top, where hung_up() is now true and the rest counts as written.
        continue;
      }
      return last_rc();
    }
    if (poll_one(fd_, POLLOUT, wait_ms) == 0) return NO_ERROR;  // write time-out: short count
  }
  return NO_ERROR;
}

// Turns a short count into ERROR_TIMEOUT, since this form has no way to return it: 3 of 5 bytes
// sent is a failure here.
rc_t SerialLine::write(std::string_view text) {
  std::size_t written = 0;
  rc_t rc = write(text.data(), text.size(), written);
  if (rc == NO_ERROR && written < text.size()) return ERROR_TIMEOUT;
  return rc;
}

}  // namespace platform
