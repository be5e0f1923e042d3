/*
 * Sends a file as numbered blocks and closes it with EOT. send_blocks waits for the receiver's
 * start character, then has fill_block read and pad a block and put_block frame and send it, until
 * fill_block returns 0. put_block repeats a block until it is acknowledged, or goes straight on
 * when ymodem_g_ is set; it carries the batch header as block 0 too. crc_ decides the check bytes
 * and can still be switched on by the receiver's answer to the first block.
 */
#include <cstdio>
#include <cstring>

#include "transfer/sender.h"

namespace zsend {
namespace {

constexpr unsigned char SOH = 0x01;
constexpr unsigned char STX = 0x02;
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char NAK = 0x15;
constexpr unsigned char CPMEOF = 0x1A;
// Bytes of noise taken while looking for an answer before the block is
// sent again.
constexpr int kDrainLimit = 2048;

}  // namespace

// The receiver's start character for the data; a time-out starts anyway.
// Bytes that keep coming without one hold it no longer than the wait it
// asks for (400 tenths).
Step Sender::await_data_start() {
  WaitBound bound(*this, 40000);
  for (;;) {
    int c = line_getc(400);
    if (c == NAK || c == LINE_TIMEOUT_CODE) return Step::ok;
    if (c == 'C' || c == 'G') {
      crc_ = true;
      return Step::ok;
    }
    // A single CAN is enough here, while put_block wants two in a row.
    if (c == CAN) {
      log_error("Receiver CANcelled\n");
      return Step::fail;
    }
  }
}

Step Sender::send_blocks() {
  first_block_ = true;
  units_ = 0;
  if (await_data_start() == Step::fail) return Step::fail;
  stamp_start();
  std::vector<unsigned char> buf(static_cast<std::size_t>(set_.block_len));
  // Data blocks count from 1, as the header was block 0. Only the low byte is sent, so block 256
  // goes out as 0.
  for (int k = 1;; ++k) {
    int n = fill_block(buf.data(), set_.block_len);
    // Tested before the end of the file: a failed read may also give no bytes, and the EOT would
    // then present a cut file as complete.
    if (read_failed_) return read_failed();
    if (n == 0) break;
    if (put_block(buf.data(), k, n) == Step::fail) return Step::fail;
  }
  stamp_end();
  if (set_.verbosity > 1) to_stderr(" Closing ");
  file_.close();
  // The EOT is repeated up to ten times, since it or its ACK can be lost. Without an ACK the file
  // counts as failed, although its blocks were all accepted.
  for (int i = 0; i < 10; ++i) {
    log_error(" EOT ");
    unsigned char eot = EOT & set_.mask;
    if (!line_write(&eot, 1)) return Step::fail;
    if (line_getc(100) == ACK) return Step::ok;
  }
  log_error("No ACK on EOT\n");
  return Step::fail;
}

// Header, number, complement and check go whole, whatever the 7-bit mask:
// masked, the receiver's complement check would fail every block.
Step Sender::put_block(const unsigned char* data, int number, int len) {
  if (set_.verbosity > 1) {
    char t[40];
    // units_ counts 128 bytes each, so 24 units show as 3k.
    std::snprintf(t, sizeof t, "\rSector %3ld %2ldk ", units_, units_ / 8);
    to_stderr(t);
  }
  std::vector<unsigned char> block;
  block.reserve(static_cast<std::size_t>(len) + 5);
  // The first byte tells the receiver the block length: STX for 1024 bytes, otherwise SOH. The
  // number follows with its complement, so block 258 sends 02 and FD.
  block.push_back(len == 1024 ? STX : SOH);
  block.push_back(static_cast<unsigned char>(number));
  block.push_back(static_cast<unsigned char>(~number));
  block.insert(block.end(), data, data + len);
  if (crc_) {
    std::uint16_t crc = crc16(data, static_cast<std::size_t>(len));
    // The CRC goes high byte first; the plain check below is the sum of the data modulo 256.
    block.push_back(static_cast<unsigned char>(crc >> 8));
    block.push_back(static_cast<unsigned char>(crc));
  } else {
    unsigned char sum = 0;
    for (int i = 0; i < len; ++i) sum = static_cast<unsigned char>(sum + data[i]);
    block.push_back(sum);
  }
  last_byte_ = 0;
  int answer = 0;
  // Counts from 0 to 10, so a block goes out at most eleven times.
  for (int attempt = 0; attempt <= 10; ++attempt) {
    last_byte_ = answer;
    if (!line_write(block)) return Step::fail;
    if (ymodem_g_) {
      // Looks only at bytes that have already arrived, without waiting. A NAK is fatal in this
      // mode because no block is ever sent again.
      for (std::size_t w = line_.waiting(); w > 0; --w) {
        int c = line_.get_byte(0);
        if (c == NAK) {
          send_cancel();
          log_error("Cancelling due to Error (NAK from Receiver)\n");
          return Step::fail;
        }
        if (c == CAN) {
          send_cancel();
          log_error("Received CAN from receiver\n");
          return Step::fail;
        }
      }
      first_block_ = false;
      units_ += len / 128;
      return Step::ok;
    }
    answer = line_getc(400);
    bool next = false;
    // Reads answers until one settles the block. Inside the switch, continue goes to the loop's
    // test, so next = true ends the loop and the block is sent again, while break reads a further
    // byte.
    for (int drained = 0; !next; ++drained) {
      switch (answer) {
        case ACK:
          first_block_ = false;
          units_ += len / 128;
          return Step::ok;
        case 'C':
          if (first_block_ && !crc_) {
            // The receiver wants CRC: the block goes again with it.
            crc_ = true;
            // crc_ is already set, so the repeated call can't take this branch again; it starts
            // its own count of attempts.
            return put_block(data, number, len);
          }
          [[fallthrough]];
        case NAK:
          log_error("NAK on sector\n");
          next = true;
          continue;
        case LINE_TIMEOUT_CODE:
          log_error("Timeout on sector ACK\n");
          next = true;
          continue;
        case CAN:
          if (last_byte_ == CAN) {
            log_error("Cancelled\n");
            return Step::fail;
          }
          break;
        default: {
          char t[40];
          std::snprintf(t, sizeof t, "Got %02x for sector ACK\n", answer);
          log_error(t);
          break;
        }
      }
      // Drain: read on until an answer the table knows.
      if (drained >= kDrainLimit) {
        next = true;
        continue;
      }
      last_byte_ = answer;
      answer = line_getc(400);
      if (answer == LINE_TIMEOUT_CODE) next = true;
      else if (answer == CAN && last_byte_ == CAN) {
        log_error("Cancelled\n");
        return Step::fail;
      }
    }
  }
  log_error("Retry Count Exceeded\n");
  return Step::fail;
}

// Returns LEN for any block with data and 0 at the end of the file; a short last block is filled
// up with CPMEOF. With LEN 128, 300 bytes give two full blocks, one of 44 bytes and 84 fillers,
// and then 0.
int Sender::fill_block(unsigned char* buf, int len) {
  const auto L = static_cast<std::size_t>(len);
  // Through the file's read-ahead: ASCII mode takes it a byte at a time.
  if (!set_.ascii) {
    std::size_t n = zfill(buf, L);
    if (n == 0) return 0;
    std::memset(buf + n, CPMEOF, L - n);
    return len;
  }
  std::size_t n = 0;
  // The line feed whose carriage return closed the last block comes first.
  if (!ascii_carry_.empty()) {
    buf[n++] = ascii_carry_.back();
    ascii_carry_.clear();
  }
  while (n < L) {
    unsigned char c = 0;
    if (zfill(&c, 1) == 0) break;
    // In ASCII mode a line feed goes out as CR LF. If the CR takes the block's last place, the LF
    // is kept for the next call, so the pair is not broken.
    if (c == '\n') {
      buf[n++] = '\r';
      if (n == L) {
        ascii_carry_.push_back('\n');
        break;
      }
    }
    buf[n++] = c;
  }
  if (n == 0) return 0;
  std::memset(buf + n, CPMEOF, L - n);
  return len;
}

}  // namespace zsend
