#pragma once
// The caller's line as a transfer program inherits it: a serial line (on
// this system a terminal device, a pseudo-terminal in the tests) or a
// stream socket (a socketpair in the tests and benchmarks).  Reads are
// buffered and wait with a time-out that a signal's wake pipe cuts short;
// writes put out every byte or fail.
//
// A serial line whose carrier has gone behaves as one whose modem has
// dropped it: nothing more is read, whatever is written goes nowhere; the
// program learns of it from the carrier (line_carrier).  A socket whose far
// end has gone reads as nothing at once and fails writes with 109.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rc.h"
#include "platform/serial.h"

namespace platform {

inline constexpr int LINE_TIMEOUT = -2;  // get_byte: nothing came in time
inline constexpr int LINE_WOKEN = -3;    // get_byte: a caught signal is waiting
inline constexpr int LINE_INPUT = 1;     // wait_ready: bytes can be read
inline constexpr int LINE_ROOM = 2;      // wait_ready: the line takes more output

class TransferLine {
 public:
  TransferLine() = default;
  ~TransferLine() { (void)serial_.release(); }
  TransferLine(TransferLine&&) noexcept = default;
  TransferLine& operator=(TransferLine&&) noexcept = default;
  TransferLine(const TransferLine&) = delete;
  TransferLine& operator=(const TransferLine&) = delete;

  // Takes over HANDLE (left open at the end: the parent owns it).  6 when
  // it is neither a terminal nor a stream socket.
  [[nodiscard]] static rc_t adopt(int handle, TransferLine& out);

  [[nodiscard]] int handle() const { return fd_; }
  [[nodiscard]] bool is_serial() const { return serial_.is_open(); }

  // Serial settings; a socket has none (1, invalid function).
  [[nodiscard]] rc_t bit_rate(std::uint32_t& rate) const;
  [[nodiscard]] rc_t set_dcb(const SerialDcb& dcb);
  [[nodiscard]] rc_t set_line_control(const LineControl& lc);

  // One byte (0-255), LINE_TIMEOUT after MS milliseconds without one, or
  // LINE_WOKEN when the signal wake pipe (platform/signal_flags.h) holds a
  // byte.
  [[nodiscard]] int get_byte(int ms);
  // True when a byte can be read now or comes within MS milliseconds (it
  // is kept for get_byte); false on a time-out or a waiting signal.
  [[nodiscard]] bool wait_input(int ms);
  // The next byte without taking it, after wait_input said there is one;
  // -1 otherwise.
  [[nodiscard]] int peek() const { return head_ < tail_ ? buf_[head_] : -1; }
  // Bytes that can be read now without waiting.
  [[nodiscard]] std::size_t waiting();
  // Waits up to MS for input or for the line to want more output (a
  // socket: its queue down to a quarter of its buffer; so a sender that
  // writes only then keeps little in flight).  LINE_INPUT and LINE_ROOM
  // as they hold; 0 on a time-out or a waiting signal.
  [[nodiscard]] int wait_ready(int ms);
  // A socket's send buffer and what of it is taken, both as the kernel
  // counts them (its overhead with the data); 0 for a serial line.
  [[nodiscard]] std::size_t send_buffer() const;
  [[nodiscard]] std::size_t send_queued() const;
  // Writes all LEN bytes; 109 when the far end of a socket has gone, 640
  // when the line takes nothing for the write time-out.
  [[nodiscard]] rc_t write(const void* buf, std::size_t len);
  void set_write_timeout(int ms) { write_timeout_ms_ = ms; }

 private:
  bool fill(int ms, int& why);
  bool serial_gone();

  int fd_ = -1;
  SerialLine serial_;
  std::vector<unsigned char> buf_ = std::vector<unsigned char>(8192);
  std::size_t head_ = 0, tail_ = 0;
  int write_timeout_ms_ = 60000;
};

// True when FD is a character device (a terminal, /dev/null).
[[nodiscard]] bool is_character_device(int fd);

// The carrier of the serial line HANDLE, for a watch thread: ON is the
// carrier-detect signal (on a pseudo-terminal: the far end still open).
// 1 (invalid function) for a handle that is no serial line.
[[nodiscard]] rc_t line_carrier(int handle, bool& on);

}  // namespace platform
