/*
 * Receives one file by YMODEM-G, in which the sender streams its blocks without waiting for
 * answers, so a damaged block ends the transfer instead of being asked for again.
 * ymodem_g_receive() asks for the header block, takes name and size from it, creates the file,
 * then asks for the data and writes blocks until EOT. g_line reads ahead and may already hold
 * bytes of the next block, so one g_line has to serve the whole transfer.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "transfer/receiver.h"

namespace zrecv {
namespace {

constexpr int SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06;
constexpr int FIRST_WAIT_MS = 60000, BYTE_WAIT_MS = 10000;

std::uint16_t crc16(const unsigned char* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    // Works from the top bit down with polynomial 0x1021. The single byte 0x01 is shifted up to
    // 0x8000 in seven steps, and the eighth gives 0x1021.
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class g_line {
 public:
  explicit g_line(int fd) : fd_(fd) {}
  int get(int ms) {
    // The line is read only when the buffer is used up. A time-out gives -1, a read error or end
    // of input -2; block() treats any negative value as a bad block.
    if (at_ == have_) {
      if (!platform::os_wait_readable(fd_, ms)) return -1;
      std::size_t got = 0;
      if (platform::os_read(fd_, buf_, sizeof buf_, got) != 0 || got == 0) return -2;
      at_ = 0;
      have_ = got;
    }
    return buf_[at_++];
  }
  void put(const char* text, std::size_t n) {
    std::size_t put = 0;
    (void)platform::os_write(fd_, text, n, put);
  }

 private:
  int fd_;
  unsigned char buf_[4096];
  std::size_t at_ = 0, have_ = 0;
};

// One block: 1 good, EOT, or -1 (anything wrong).
int block(g_line& line, std::vector<unsigned char>& data, int& number, int first_ms) {
  int c = line.get(first_ms);
  if (c == EOT) return EOT;
  if (c != SOH && c != STX) return -1;
  const std::size_t len = c == STX ? 1024 : 128;
  number = line.get(BYTE_WAIT_MS);
  const int comp = line.get(BYTE_WAIT_MS);
  // The number is followed by its complement: block 3 must come with 252.
  if (number < 0 || comp != 255 - number) return -1;
  data.resize(len);
  for (auto& d : data) {
    int b = line.get(BYTE_WAIT_MS);
    if (b < 0) return -1;
    d = static_cast<unsigned char>(b);
  }
  const int hi = line.get(BYTE_WAIT_MS), lo = line.get(BYTE_WAIT_MS);
  const std::uint16_t crc = crc16(data.data(), len);
  // The CRC arrives high byte first. A time-out on either byte is negative and so can never match.
  return hi == (crc >> 8) && lo == (crc & 0xFF) ? 1 : -1;
}

void cancel(g_line& line) { line.put("\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08", 10); }

}  // namespace

int ymodem_g_receive(int fd, const std::string& dir) {
  g_line line(fd);
  std::vector<unsigned char> data;
  int number = -1;
  line.put("G", 1);
  // The header must be block 0; a zero first byte means the sender has no file to offer.
  if (block(line, data, number, FIRST_WAIT_MS) != 1 || number != 0 || data[0] == 0) {
    cancel(line);
    return 2;
  }
  // Only the name's last part, and only what a file name may hold.
  std::string name(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") name = "upload";
  const std::size_t after = std::strlen(reinterpret_cast<const char*>(data.data())) + 1;
  const long long size = after < data.size() ? std::atoll(reinterpret_cast<const char*>(data.data()) + after) : -1;
  platform::File out;
  if (platform::os_open(dir + "/" + name, platform::OPEN_ACTION_FAIL_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                        platform::OPEN_ACCESS_WRITEONLY | platform::OPEN_SHARE_DENYNONE, out) != 0) {
    cancel(line);
    return 3;
  }
  // The second G starts the data, so it is sent only once the file is open.
  line.put("G", 1);
  long long got = 0;
  // Data blocks count from 1 and wrap from 255 to 0. A skipped or repeated number ends the
  // transfer.
  for (int expect = 1;; expect = (expect + 1) & 0xFF) {
    const int r = block(line, data, number, BYTE_WAIT_MS);
    if (r == EOT) break;
    if (r != 1 || number != expect) {
      cancel(line);
      return 4;
    }
    // Cuts the padding off the last block: with size 1500, the first 1024-byte block is written
    // whole and 476 bytes of the second. With size -1 whole blocks are written.
    const long long take = size >= 0 && size - got < static_cast<long long>(data.size()) ? size - got
                                                                                         : static_cast<long long>(data.size());
    std::size_t put = 0;
    if (platform::os_write(out.fd(), data.data(), std::size_t(take), put) != 0 || put != std::size_t(take)) {
      cancel(line);
      return 5;
    }
    got += take;
  }
  const char ack = ACK;
  line.put(&ack, 1);
  if (out.close() != 0 || (size >= 0 && got != size)) return 6;
  // The batch's end: an empty header block, acknowledged.
  line.put("G", 1);
  // The file is already closed and complete here, so a missing or bad end block does not change
  // the result.
  if (block(line, data, number, BYTE_WAIT_MS) == 1 && number == 0) line.put(&ack, 1);
  return 0;
}

}  // namespace zrecv
