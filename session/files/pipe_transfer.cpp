/*
 * Sends a file to the caller's side over the pipe protocol, and copies files locally for the
 * console. pipe_send announces itself, waits for the invitation, then passes the name, the data
 * pieces and the size through exchange, which does not return success until the packet is
 * acknowledged; at most one packet is therefore ever outstanding. Anything but an ACK from
 * exchange ends the transfer with 1. local_copy uses none of this and talks to its user through
 * two callbacks.
 */
#include "session/files/pipe_transfer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/file.h"

using namespace platform;

namespace {

// The length field has 16 bits, so len must not exceed 65535. A full data packet of 256 bytes
// (0x0100) carries the length bytes 0x00, 0x01 and is 260 bytes long in all.
bool send_packet(pipe_link& link, std::uint8_t type, const void* data, std::size_t len) {
  std::vector<std::uint8_t> p;
  p.reserve(len + 4);
  p.push_back(type);
  p.push_back(static_cast<std::uint8_t>(len & 0xFF));
  p.push_back(static_cast<std::uint8_t>(len >> 8));
  const auto* d = static_cast<const std::uint8_t*>(data);
  p.insert(p.end(), d, d + len);
  p.push_back(pipe_checksum(data, len));
  return link.write(p.data(), p.size());
}

// The write's result is dropped because the transfer has already failed.
void cancel(pipe_link& link) {
  const std::uint8_t can = PIPE_CAN;
  (void)link.write(&can, 1);
}

// A wait's bound, however many other bytes come meanwhile.
class deadline {
 public:
  explicit deadline(int ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  [[nodiscard]] bool passed() const { return std::chrono::steady_clock::now() >= end_; }
  // At most STEP of what is left.
  [[nodiscard]] int left(int step) const {
    // Clamped at both ends: with 730 ms left and a step of 500 it gives 500, later 230, and 0 once
    // the time has passed, never a negative wait.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(ms, step)));
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

enum class answer { ack, cancelled, failed };

// Sends one packet and waits for its answer: ten rounds for each answer,
// at most PIPE_RESENDS sends again on NAK; other bytes are passed over.
answer exchange(pipe_link& link, std::uint8_t type, const void* data, std::size_t len) {
  if (!send_packet(link, type, data, len)) return answer::failed;
  int resends = 0;
  // One deadline covers all the reads for an answer, so stray bytes cannot stretch it: ten rounds
  // of the default 1000 ms make ten seconds.
  deadline until(PIPE_ROUNDS * link.answer_round_ms);
  while (!until.passed()) {
    int b = link.read_byte(until.left(link.answer_round_ms));
    if (b == PIPE_GONE) return answer::failed;
    if (b == PIPE_ACK) return answer::ack;
    if (b == PIPE_CAN) {
      link.to_caller("\r\nReceiver Cancelled!\r\n");
      return answer::cancelled;
    }
    if (b == PIPE_NAK) {
      // With ten resends allowed a packet goes out eleven times at most; the eleventh NAK ends the
      // transfer.
      if (++resends > PIPE_RESENDS) {
        cancel(link);
        link.to_caller("\r\n<< Cancelled due to excessive errors >>\r\n");
        return answer::failed;
      }
      if (!send_packet(link, type, data, len)) return answer::failed;
      // The packet sent again gets the full time for its answer.
      until = deadline(PIPE_ROUNDS * link.answer_round_ms);
    }
  }
  link.to_caller("\r\nTimeout - Transmission Cancelled!\r\n");
  cancel(link);
  return answer::failed;
}

}  // namespace

// Adds up the bytes and keeps the low eight bits: 0xFF and 0x02 sum to 0x101 and give 0x01. Empty
// data gives 0, so a packet without data still carries a valid sum.
std::uint8_t pipe_checksum(const void* buf, std::size_t len) {
  const auto* p = static_cast<const std::uint8_t*>(buf);
  unsigned sum = 0;
  for (std::size_t i = 0; i < len; ++i) sum += p[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

int pipe_send(pipe_link& link, const std::string& source, const std::string& target) {
  link.local(str_printf("\r\n<< Transmitting File \"%s\" to remote pipe >>\r\n", source.c_str()));
  const std::uint8_t announce[2] = {0xFF, 0x02};
  if (!link.write(announce, 2)) return 1;

  bool invited = false;
  // Only ENQ, CAN or a failed line ends this wait early; other bytes are passed over. With the
  // default round of 500 ms it lasts five seconds.
  for (deadline until(PIPE_ROUNDS * link.enq_round_ms); !invited && !until.passed();) {
    int b = link.read_byte(until.left(link.enq_round_ms));
    if (b == PIPE_GONE) return 1;
    if (b == PIPE_ENQ) invited = true;
    else if (b == PIPE_CAN) {
      link.to_caller("\r\n Cancelled!\r\n");
      link.local("\r\n Receiver Cancelled!\r\n");
      return 1;
    }
  }
  if (!invited) {
    cancel(link);
    link.to_caller("\r\nTimeout - Xfer Cancelled\r\n");
    return 1;
  }

  // The name is settled before the source is opened, so an open error has to be told to the
  // receiver with CAN.
  if (exchange(link, PIPE_SOH, target.data(), target.size()) != answer::ack) return 1;
  File in;
  if (rc_t rc = os_open(source, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, in)) {
    link.to_caller(str_printf("\r\n Error %u opening file\r\n", unsigned(rc)));
    cancel(link);
    return 1;
  }

  // The source is read in large pieces and sent 256 bytes at a time.
  std::vector<std::uint8_t> piece(64 * 1024);
  // The bytes from at up to have are read but not yet sent; when the two meet, the next piece is
  // read.
  std::size_t have = 0, at = 0;
  std::uint64_t total = 0;
  // Already passed, so the first packet shows its count at once.
  deadline shown(0);
  for (;;) {
    if (at == have) {
      at = have = 0;
      if (rc_t rc = os_read(in.fd(), piece.data(), piece.size(), have)) {
        // A source that cannot be read on is not sent short.
        link.to_caller(str_printf("\r\n Error %u reading file\r\n", unsigned(rc)));
        cancel(link);
        return 1;
      }
      if (have == 0) break;
    }
    // A full 64 KB piece divides evenly into 256 packets, so a short packet comes only from a
    // short read: 600 bytes go as 256, 256 and 88.
    const std::size_t got = std::min(PIPE_DATA_MAX, have - at);
    if (exchange(link, PIPE_STX, piece.data() + at, got) != answer::ack) return 1;
    at += got;
    total += got;
    // The running count at most ten times a second, and at the end.
    if (shown.passed() || got < PIPE_DATA_MAX) {
      link.local(str_printf("Bytes Sent: %lu\r", static_cast<unsigned long>(total)));
      shown = deadline(100);
    }
  }
  // The size sent is the count of acknowledged bytes, not the size on disk, so it fits what the
  // receiver has stored even if the file changed meanwhile.
  const std::string size = str_printf("%lu", static_cast<unsigned long>(total));
  return exchange(link, PIPE_ETX, size.data(), size.size()) == answer::ack ? 0 : 1;
}

// The source is opened before the user is asked about the target, so an unreadable source never
// costs an existing target. On a read or write error the partial target is deleted.
int local_copy(const std::string& source, const std::string& target,
               const std::function<void(std::string_view)>& say, const std::function<bool()>& ask_overwrite) {
  if (!os_exists(source)) {
    say(str_printf("\a File \"%s\" not found!\r\n", source.c_str()));
    return 1;
  }
  File in;
  if (rc_t rc = os_open(source, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, in)) {
    say(str_printf("\a Error %d opening infile \"%s\"", int(rc), source.c_str()));
    return 1;
  }
  if (os_exists(target)) {
    say(str_printf("\a Target \"%s\" exists! Overwrite? (Y/N) => ", target.c_str()));
    if (!ask_overwrite()) return 1;
    (void)os_delete(target);
  }
  File out;
  if (rc_t rc = os_open(target, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, out)) {
    say(str_printf("\a Error %d opening outfile \"%s\"", int(rc), target.c_str()));
    return 1;
  }
  char buf[512];
  for (;;) {
    std::size_t got = 0, put = 0;
    rc_t rc = os_read(in.fd(), buf, sizeof buf, got);
    if (rc != NO_ERROR) {
      // A source that cannot be read to its end is no copy.
      say(str_printf("\a Error %d reading infile \"%s\"\r\n", int(rc), source.c_str()));
      (void)out.close();
      (void)os_delete(target);
      return 1;
    }
    if (got == 0) break;
    // A short write counts as an error just like a failed one.
    if (os_write(out.fd(), buf, got, put) != NO_ERROR || put != got) {
      say(str_printf("\a Error writing outfile \"%s\"\r\n", target.c_str()));
      (void)out.close();
      (void)os_delete(target);
      return 1;
    }
  }
  // A write error may surface only on closing, so success is reported after it.
  if (out.close() != NO_ERROR) return 1;
  say("\r\n File Successfully Copied\r\n");
  return 0;
}
