/*
 * Receives one file over the pipe protocol: announce, create the target, request the source by
 * name, then take data packets until an end packet carries the expected size. Every wait goes
 * through next_byte, which gives a byte or one of two negative codes: PIPE_NOTHING leads to a
 * cancel and a timeout message, PIPE_GONE to a silent failure, since nobody is left to answer. A
 * data packet is acknowledged only once it is on file, and the last ACK goes out only after the
 * size matches and the file is closed.
 */
#include "session/files/pipe_receive.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"

using namespace platform;

namespace {

// CAN, then what the sender still had on its way (the rest of a packet
// too long to take) is read and dropped until the line is quiet, so none
// of it reaches the menus as the caller's keys.
void cancel(pipe_link& link) {
  const std::uint8_t can = PIPE_CAN;
  (void)link.write(&can, 1);
  using clock = std::chrono::steady_clock;
  // The drain is bounded too: with the default round of 1000 ms it lasts ten seconds at most, even
  // if the sender never stops. One quiet wait, or a failed line, ends it sooner.
  const auto end = clock::now() + std::chrono::milliseconds(PIPE_ROUNDS * link.answer_round_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    if (left <= 0) return;
    int b = link.read_byte(static_cast<int>(std::min<long long>(left, link.answer_round_ms)));
    if (b < 0) return;
  }
}

// The length goes low byte first: a 300-byte text (0x012C) is sent as 0x2C, 0x01. The checksum
// covers the data alone, not the type or the length.
bool send_packet(pipe_link& link, std::uint8_t type, const std::string& data) {
  std::vector<std::uint8_t> p;
  p.push_back(type);
  p.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
  p.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  p.insert(p.end(), data.begin(), data.end());
  p.push_back(pipe_checksum(data.data(), data.size()));
  return link.write(p.data(), p.size());
}

bool put_byte(pipe_link& link, std::uint8_t b) { return link.write(&b, 1); }

// One byte within the rounds of one answer; PIPE_NOTHING when they pass.
int next_byte(pipe_link& link) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::milliseconds(PIPE_ROUNDS * link.answer_round_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    if (left <= 0) return PIPE_NOTHING;
    int b = link.read_byte(static_cast<int>(std::min<long long>(left, link.answer_round_ms)));
    // PIPE_GONE is passed on at once, so callers must tell the two negative codes apart.
    if (b != PIPE_NOTHING) return b;
  }
}

enum class got { ok, cancelled, failed };

// The name request: ACK goes on, NAK sends it again.
got ask_name(pipe_link& link, const std::string& source) {
  if (!send_packet(link, PIPE_SOH, source)) return got::failed;
  for (int resends = 0;;) {
    int b = next_byte(link);
    if (b == PIPE_GONE) return got::failed;
    if (b == PIPE_ACK) return got::ok;
    if (b == PIPE_CAN) {
      link.to_caller("\r\nReceiver Cancelled!\r\n");
      return got::cancelled;
    }
    // Ten NAKs are answered by sending the name again; the eleventh fails this test and falls into
    // the cancel below.
    if (b == PIPE_NAK && ++resends <= PIPE_RESENDS) {
      if (!send_packet(link, PIPE_SOH, source)) return got::failed;
      continue;
    }
    if (b == PIPE_NOTHING || b == PIPE_NAK) {
      cancel(link);
      link.to_caller("\r\nTimeout - Transmission Cancelled!\r\n");
      return got::failed;
    }
  }
}

// Returns false so that read_body can hand the outcome straight on as its own result.
bool timed_out(pipe_link& link) {
  cancel(link);
  link.to_caller("\r\nTimeout - Transmission Cancelled!\r\n");
  return false;
}

// One packet's length, data and checksum.  False (told) when the line
// fails, a wait runs out or the length is more than is taken.
bool read_body(pipe_link& link, std::vector<std::uint8_t>& data, bool& sum_ok) {
  int lo = next_byte(link);
  if (lo < 0) return lo == PIPE_GONE ? false : timed_out(link);
  int hi = next_byte(link);
  if (hi < 0) return hi == PIPE_GONE ? false : timed_out(link);
  const std::size_t len = std::size_t(lo) | (std::size_t(hi) << 8);
  // Checked before the buffer is sized, because the checksum does not cover the length and a
  // damaged one could claim up to 65535 bytes. The drain in cancel takes the rest of the packet
  // off the line.
  if (len > PIPE_RECEIVE_MAX) {
    cancel(link);
    link.to_caller(str_printf("\r\n<< Packet of %u bytes is too long >>\r\n", unsigned(len)));
    return false;
  }
  data.resize(len);
  for (std::size_t i = 0; i < len; ++i) {
    int b = next_byte(link);
    if (b < 0) return b == PIPE_GONE ? false : timed_out(link);
    data[i] = static_cast<std::uint8_t>(b);
  }
  int sum = next_byte(link);
  if (sum < 0) return sum == PIPE_GONE ? false : timed_out(link);
  // A wrong sum is still a fully read packet, so the result stays true and pipe_receive decides on
  // the NAK.
  sum_ok = pipe_checksum(data.data(), data.size()) == sum;
  return true;
}

}  // namespace

int pipe_receive(pipe_link& link, const std::string& source, const std::string& target) {
  link.local(str_printf("\r\n<< Receiving File \"%s\" from remote pipe >>\r\n", target.c_str()));
  const std::uint8_t announce[2] = {0xFF, 0x03};
  if (!link.write(announce, 2) || !put_byte(link, PIPE_ENQ)) return 1;
  File out;
  // Made anew: a file already there is never written over.
  if (rc_t rc = os_open(resolve_path(target), OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, out)) {
    cancel(link);
    link.to_caller(str_printf("\r\n Error %u opening (creating) file \"%s\"\r\n", unsigned(rc), target.c_str()));
    return 1;
  }
  // The name is requested only after the target could be created, so no data is asked for without
  // a place to store it.
  if (ask_name(link, source) != got::ok) return 1;

  std::vector<std::uint8_t> data;
  std::uint64_t total = 0;
  for (int attempt = 1;; ++attempt) {
    // Counts packets in a row with a bad checksum. The ninth still gets a NAK, then attempt
    // reaches 10 and the transfer is cancelled.
    if (attempt >= PIPE_ROUNDS) {
      cancel(link);
      link.to_caller("\r\n<< Cancelled due to excessive errors >>\r\n");
      return 1;
    }
    int type = 0;
    // Bytes other than a packet start, CAN or a line failure are skipped, so stray bytes between
    // packets do no harm.
    do {
      type = next_byte(link);
      if (type == PIPE_GONE) return 1;
      if (type == PIPE_NOTHING) {
        (void)timed_out(link);
        return 1;
      }
      if (type == PIPE_CAN) {
        link.to_caller("\r\n<< Sender Cancelled! >>\r\n");
        return 1;
      }
    } while (type != PIPE_STX && type != PIPE_ETX);
    bool sum_ok = false;
    if (!read_body(link, data, sum_ok)) return 1;
    if (!sum_ok) {
      if (!put_byte(link, PIPE_NAK)) return 1;
      continue;
    }
    if (type == PIPE_STX) {
      std::size_t put = 0;
      if (rc_t rc = os_write(out.fd(), data.data(), data.size(), put)) {
        cancel(link);
        link.to_caller(str_printf("\r\n<< Error %u writing to file >>\r\n", unsigned(rc)));
        return 1;
      }
      // A write can succeed and still store less than asked, for example on a full disk; going on
      // would leave a gap in the file.
      if (put != data.size()) {
        cancel(link);
        link.to_caller(str_printf("\r\n<< Write request of %u bytes only wrote %u bytes >>\r\n",
                                  unsigned(data.size()), unsigned(put)));
        return 1;
      }
      total += put;
      link.to_caller(str_printf("Bytes Received: %lu\r", static_cast<unsigned long>(total)));
      // The loop's increment makes this 1 again, so a good packet clears the error count.
      attempt = 0;
      if (!put_byte(link, PIPE_ACK)) return 1;
      continue;
    }
    // The size text ends where the packet ends, or at its first blank.
    std::string text(data.begin(), data.end());
    // The explicit count of 2 makes the NUL one of the characters searched for; without it the
    // search would stop at the space.
    if (std::size_t blank = text.find_first_of(" \0", 0, 2); blank != std::string::npos) text.resize(blank);
    (void)os_flush(out.fd());
    // Stays -1 when the size cannot be read, which makes the comparison below fail.
    std::int64_t size = -1;
    (void)os_size(out.fd(), size);
    char* end = nullptr;
    const unsigned long long want = std::strtoull(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == 0 && size >= 0 && std::uint64_t(size) == want) {
      // Closed before the last ACK, so an error that shows up only on closing is not reported to
      // the sender as success.
      if (out.close() != NO_ERROR) {
        cancel(link);
        return 1;
      }
      return put_byte(link, PIPE_ACK) ? 0 : 1;
    }
    cancel(link);
    link.to_caller(str_printf("\r\n<< Error: Recv'd: %lu bytes, should be %lu bytes >>\r\n",
                              static_cast<unsigned long>(size), static_cast<unsigned long>(want)));
    return 1;
  }
}
