#pragma once
// Serial lines: a COM port (or any terminal device path) with the
// controls the programs expect of a communications port: bit rate, line
// characteristics, a device control block with time-outs and handshake,
// the modem control and status signals, the COM event word, queue counts
// and flushes.
//
// A pseudo-terminal has no modem lines.  On one, the carrier (and CTS and
// DSR with it) is on while the far end holds the terminal open and goes
// off for good when the far end hangs up; DTR and RTS read back as last
// set; the ring indicator never shows.  Writing to a hung-up
// pseudo-terminal discards the bytes, as a port whose modem has dropped
// carrier does.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rc.h"

namespace platform {

// Modem output signals.
inline constexpr std::uint8_t SIG_DTR = 0x01;
inline constexpr std::uint8_t SIG_RTS = 0x02;
// Modem input signals.
inline constexpr std::uint8_t SIG_CTS = 0x10;
inline constexpr std::uint8_t SIG_DSR = 0x20;
inline constexpr std::uint8_t SIG_RI = 0x40;
inline constexpr std::uint8_t SIG_DCD = 0x80;

// Bits of the COM event word (reading the word clears it).
inline constexpr std::uint16_t EV_RXCHAR = 0x0001;   // a character was received
inline constexpr std::uint16_t EV_TXEMPTY = 0x0004;  // the last character was sent
inline constexpr std::uint16_t EV_CTS = 0x0008;      // CTS changed
inline constexpr std::uint16_t EV_DSR = 0x0010;      // DSR changed
inline constexpr std::uint16_t EV_DCD = 0x0020;      // DCD changed
inline constexpr std::uint16_t EV_BREAK = 0x0040;    // a break was received
inline constexpr std::uint16_t EV_ERROR = 0x0080;    // parity, framing or overrun error
inline constexpr std::uint16_t EV_RING = 0x0100;     // the ring indicator was seen

// Parity codes of the line characteristics.
inline constexpr std::uint8_t PARITY_NONE = 0;
inline constexpr std::uint8_t PARITY_ODD = 1;
inline constexpr std::uint8_t PARITY_EVEN = 2;
inline constexpr std::uint8_t PARITY_MARK = 3;
inline constexpr std::uint8_t PARITY_SPACE = 4;
// Stop-bit codes.
inline constexpr std::uint8_t STOP_1 = 0;
inline constexpr std::uint8_t STOP_1_5 = 1;
inline constexpr std::uint8_t STOP_2 = 2;

struct LineControl {
  std::uint8_t data_bits = 8;  // 5 to 8
  std::uint8_t parity = PARITY_NONE;
  std::uint8_t stop_bits = STOP_1;
};

// Device control block flags.
// handshake: bits 0-1 DTR mode (01 on, 10 input handshake), CTS and DSR
// output handshake; DSR/DCD sensitivity bits are accepted and ignored.
inline constexpr std::uint8_t DCB_DTR_ON = 0x01;
inline constexpr std::uint8_t DCB_DTR_HANDSHAKE = 0x02;
inline constexpr std::uint8_t DCB_CTS_OUTPUT = 0x08;
inline constexpr std::uint8_t DCB_DSR_OUTPUT = 0x10;
inline constexpr std::uint8_t DCB_DSR_INPUT = 0x20;
// flow: XON/XOFF, replacement bits; bits 6-7 RTS mode (01 on, 10 input
// handshake).
inline constexpr std::uint8_t DCB_XON_TRANSMIT = 0x01;
inline constexpr std::uint8_t DCB_XON_RECEIVE = 0x02;
inline constexpr std::uint8_t DCB_BREAK_REPLACE = 0x10;
inline constexpr std::uint8_t DCB_RTS_ON = 0x40;
inline constexpr std::uint8_t DCB_RTS_HANDSHAKE = 0x80;
// timeouts: bit 0 infinite write time-out; bits 1-2 read mode.
inline constexpr std::uint8_t DCB_WRITE_INFINITE = 0x01;
inline constexpr std::uint8_t DCB_READ_NORMAL = 0x02;      // wait for the full count
inline constexpr std::uint8_t DCB_READ_WAIT_SOME = 0x04;   // wait for at least one byte
inline constexpr std::uint8_t DCB_READ_NO_WAIT = 0x06;     // take what is there
inline constexpr std::uint8_t DCB_READ_MODE_MASK = 0x06;

struct SerialDcb {
  std::uint16_t write_timeout = 100;  // hundredths of a second
  std::uint16_t read_timeout = 100;   // hundredths of a second
  std::uint8_t handshake = DCB_DTR_ON;
  std::uint8_t flow = DCB_RTS_ON;
  std::uint8_t timeouts = DCB_READ_NORMAL;
  std::uint8_t error_char = 0;
  std::uint8_t break_char = 0;
  std::uint8_t xon_char = 0x11;
  std::uint8_t xoff_char = 0x13;
};

struct QueueCount {
  std::uint16_t count = 0;  // bytes waiting
  std::uint16_t size = 0;   // size of the queue
};

// "COM3" (any case) names /dev/ttyS2; any other name is a device path.
[[nodiscard]] std::string com_device_path(std::string_view name);

class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine();
  SerialLine(SerialLine&& other) noexcept;
  SerialLine& operator=(SerialLine&& other) noexcept;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens a device ("COMn" or a path); it must exist.  exclusive denies
  // other opens of the device (ERROR_SHARING_VIOLATION) while it is held.
  // The handle is not inherited by child programs.  The line starts raw,
  // with the default DCB above.
  [[nodiscard]] static rc_t open(std::string_view device, bool exclusive, SerialLine& out);
  // Takes over a line handle inherited from the parent program.
  [[nodiscard]] static rc_t adopt(int handle, SerialLine& out);

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] int handle() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool is_pseudo_terminal() const { return pty_; }

  [[nodiscard]] rc_t close();
  // Gives up ownership without closing (the handle lives on elsewhere).
  int release();
  [[nodiscard]] rc_t set_inheritable(bool inherit);

  [[nodiscard]] rc_t set_bit_rate(std::uint32_t rate);
  [[nodiscard]] rc_t bit_rate(std::uint32_t& rate) const;
  [[nodiscard]] rc_t set_line_control(const LineControl& lc);
  [[nodiscard]] rc_t set_dcb(const SerialDcb& dcb);
  [[nodiscard]] SerialDcb dcb() const { return dcb_; }

  // Sets the output signals in on_mask, then keeps only those in off_mask
  // (on 0x01 off 0xFF raises DTR; on 0x00 off 0xFE drops it).
  [[nodiscard]] rc_t set_modem_control(std::uint8_t on_mask, std::uint8_t off_mask);
  [[nodiscard]] rc_t output_signals(std::uint8_t& sig);
  [[nodiscard]] rc_t input_signals(std::uint8_t& sig);
  [[nodiscard]] bool carrier();
  // The input signals without noting them for the event word: safe to
  // call from another thread while this one uses the line.
  [[nodiscard]] rc_t query_input_signals(std::uint8_t& sig) const;
  // Events seen since the word was last read; reading clears it.
  [[nodiscard]] rc_t com_event(std::uint16_t& events);

  [[nodiscard]] rc_t receive_queue(QueueCount& q);
  [[nodiscard]] rc_t transmit_queue(QueueCount& q);
  [[nodiscard]] rc_t flush_input();
  [[nodiscard]] rc_t flush_output();
  // Waits (up to the write time-out) until the output has gone out.
  [[nodiscard]] rc_t drain_output();
  // Resumes output held by flow control (an XOFF, a stop), and sends the
  // XON character ahead of anything queued.
  [[nodiscard]] rc_t start_transmit();
  [[nodiscard]] rc_t transmit_xon_now();

  // Read and write by the DCB's time-outs; got/written tell how much.
  [[nodiscard]] rc_t read(void* buf, std::size_t len, std::size_t& got);
  [[nodiscard]] rc_t write(const void* buf, std::size_t len, std::size_t& written);
  [[nodiscard]] rc_t write(std::string_view text);

  // Waits up to ms milliseconds for input (or a hang-up); true when
  // something can be read.  It changes no state but the hang-up flag, so
  // it may run beside the other calls on the line (not beside open,
  // adopt, close or a move).
  [[nodiscard]] bool wait_input(int ms);

 private:
  void reset();
  bool hung_up();
  [[nodiscard]] rc_t tty_error();
  [[nodiscard]] rc_t apply_signals();
  [[nodiscard]] rc_t apply_dcb_termios();
  void note_signals(std::uint8_t now);

  int fd_ = -1;
  std::string path_;
  bool pty_ = false;
  std::atomic<bool> hung_{false};  // also read by query_input_signals
  SerialDcb dcb_{};
  std::uint8_t out_sig_ = SIG_DTR | SIG_RTS;  // last set (what a pty reads back)
  std::uint8_t last_in_ = 0;                  // input signals at the last look
  std::uint16_t events_ = 0;                  // events not yet read
  std::uint64_t rx_seen_ = 0;                 // received bytes counted into events
  std::uint64_t rx_total_ = 0;                // bytes read so far
  struct Counters {
    int cts = 0, dsr = 0, rng = 0, dcd = 0, rx = 0, tx = 0, errors = 0, brk = 0;
  } icount_{};
  bool have_icount_ = false;
};

}  // namespace platform
