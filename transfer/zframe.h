#pragma once
// The ZMODEM frame layer: CRC-16, the escape of the sender's bytes, hex
// and binary headers and data subpackets as bytes for one write each, and
// the reader of the receiver's headers over any byte source (the line, or
// a fuzzer's input).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zsend {

// Frame types.
enum : int {
  ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF,
  ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND
};
inline constexpr int ZERROR = -1;    // bad header: CRC, garbage allowance, bad digit
inline constexpr int ZTIMEOUT = -2;  // nothing came

inline constexpr unsigned char ZPAD = '*';
inline constexpr unsigned char ZDLE = 0x18;
inline constexpr unsigned char ZBIN = 'A';
inline constexpr unsigned char ZHEX = 'B';
inline constexpr unsigned char ZCRCE = 'h';
inline constexpr unsigned char ZCRCG = 'i';
inline constexpr unsigned char ZCRCQ = 'j';
inline constexpr unsigned char ZCRCW = 'k';
inline constexpr unsigned char ZRUB0 = 'l';
inline constexpr unsigned char ZRUB1 = 'm';
inline constexpr unsigned char XON = 0x11;
inline constexpr unsigned char XOFF = 0x13;
inline constexpr unsigned char CAN = 0x18;

// Receiver's capability bit asking for every control byte escaped.
inline constexpr unsigned char ESCCTL = 0x40;

[[nodiscard]] const char* frame_name(int type);

// CRC-16 (0x1021, initial 0, not reflected) of the XMODEM-CRC and ZMODEM,
// a byte at a time through a table.
namespace detail {
constexpr std::array<std::uint16_t, 256> crc16_table() {
  std::array<std::uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    auto crc = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    t[static_cast<std::size_t>(i)] = crc;
  }
  return t;
}
inline constexpr std::array<std::uint16_t, 256> kCrc16Table = crc16_table();
}  // namespace detail
[[nodiscard]] constexpr std::uint16_t crc16_update(std::uint16_t crc, unsigned char b) {
  return static_cast<std::uint16_t>((crc << 8) ^ detail::kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
}
[[nodiscard]] std::uint16_t crc16(const unsigned char* p, std::size_t n, std::uint16_t crc = 0);

// Header data: as a position, [0] is ZP0 (lowest); as flags, [3] is ZF0.
using HeaderBytes = std::array<unsigned char, 4>;
[[nodiscard]] HeaderBytes position_bytes(std::uint32_t pos);
[[nodiscard]] std::uint32_t header_position(const HeaderBytes& h);

// The sender's encoder.
class Encoder {
 public:
  // ESCAPE_CONTROLS: every byte 0x00-0x1F and 0x80-0x9F escaped, as a
  // receiver with ESCCTL asks; otherwise the six-byte set.
  Encoder() { set_escape_controls(false); }
  void set_escape_controls(bool on);
  [[nodiscard]] bool escape_controls() const { return escctl_; }
  // MASK ANDs the hex digits and line ends (the 7-bit option).
  void set_mask(unsigned char mask) { mask_ = mask; }

  [[nodiscard]] bool needs_escape(unsigned char b) const;
  // Appends B, escaped when it must be.
  void put_escaped(std::vector<unsigned char>& out, unsigned char b) const;

  [[nodiscard]] std::vector<unsigned char> hex_header(int type, const HeaderBytes& h) const;
  [[nodiscard]] std::vector<unsigned char> binary_header(int type, const HeaderBytes& h) const;
  // One subpacket: the data escaped, ZDLE, END, the CRC of data and END.
  void subpacket(std::vector<unsigned char>& out, const unsigned char* data, std::size_t n,
                 unsigned char end) const;
  // The same at OUT, which has room for 2 * N + 6 bytes; the bytes written.
  std::size_t subpacket_at(unsigned char* out, const unsigned char* data, std::size_t n,
                           unsigned char end) const;

 private:
  bool escctl_ = false;
  unsigned char mask_ = 0xFF;
  std::array<bool, 256> escape_{};  // by byte value: goes as ZDLE, byte ^ 0x40
};

// A byte from the receiver (0-255) or ZTIMEOUT.  WAIT is the wait asked
// for, in tenths of a second (only logged: the line's time-out rules).
using ByteSource = std::function<int(int wait)>;

struct Header {
  int type = ZTIMEOUT;
  HeaderBytes bytes{};
  std::uint32_t position = 0;
};

// Reads the receiver's next header.  The garbage allowance is the line's
// bit rate in bytes; every byte passed over without being a header uses it
// up, flow control and runs of "*" included.  LOG gets the reader's log lines; ECHO gets garbage
// bytes by the echo level's rule.
class HeaderReader {
 public:
  HeaderReader(ByteSource src, long allowance) : src_(std::move(src)), allowance_(allowance) {}
  std::function<void(const std::string&)> log;
  std::function<void(unsigned char)> echo_garbage;
  // True once any good header has been read.
  [[nodiscard]] bool seen_header() const { return seen_; }
  void set_allowance(long a) { allowance_ = a; }
  // The wait asked for each header byte (600, or 100 in command mode).
  void set_wait(int tenths) { wait_ = tenths; }

  [[nodiscard]] Header read(int echo_level);

 private:
  int get7();
  bool charge();
  int get_escaped();
  int hex_pair();
  int finish(Header& h, const unsigned char* raw);

  ByteSource src_;
  long allowance_;
  long left_ = 0;  // of the allowance, in this read
  int wait_ = 600;
  bool seen_ = false;
};

}  // namespace zsend
