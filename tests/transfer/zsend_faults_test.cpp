// zsend when things go wrong under it: a file that cannot be read to its
// end, receivers that never let an exchange end, a receiver that reads
// nothing.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

using Clock = std::chrono::steady_clock;

// zsend's environment for reads of NAME that fail with EIO from AT on.
std::vector<std::string> read_fault(const std::string& name, std::size_t at) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + build_program("read_fault_shim.so"), "TARN_READ_FAULT_FILE=" + name,
          "TARN_READ_FAULT_AT=" + std::to_string(at),
          // The shim comes before the sanitizer's runtime in a sanitized build.
          std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
              "verify_asan_link_order=0"};
}

struct ReadCase {
  const char* name;
  char proto;
  std::vector<std::string> args;  // before the segment; empty: the session's
  std::vector<std::string> receiver;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadError : public ::testing::TestWithParam<ReadCase> {};

// A read error at 1 MiB of a 3 MiB file is not its end: the file is
// cancelled and not counted, the receiver is told (and keeps nothing it
// takes for whole), zsend fails and says why.
TEST_P(ReadError, CancelsTheFile) {
  const ReadCase& c = GetParam();
  Dirs d;
  write_random(d.send + "/big.bin", 3 << 20, 11);
  Transfer t;
  t.proto = c.proto;
  t.files = {d.send + "/big.bin"};
  if (!c.args.empty()) {
    t.args = c.args;
    t.args.push_back("-@" + zstruct_name(7));
    t.args.push_back("dummynam.");
  }
  t.receiver = c.receiver;
  t.recv_dir = d.recv;
  t.env = read_fault("big.bin", 1 << 20);
  t.relay.record = true;
  t.timeout_ms = 60000;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 128) << o.err;
  EXPECT_EQ(+o.seg.file_count, 0);
  EXPECT_NE(o.receiver_exit, 0) << o.receiver_err;
  EXPECT_FALSE(same_file(d.send + "/big.bin", d.recv + "/big.bin"));
  EXPECT_TRUE(holds(o.sent, kCancel));
  EXPECT_NE(o.err.find("zsend: cannot read " + d.send + "/big.bin at byte 1048576"), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("file cancelled"), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, ReadError,
    ::testing::Values(ReadCase{"ZmodemToRz", 'Z', {}, {"rz"}},
                      ReadCase{"YmodemToRb", 'Y', {}, {"rb"}},
                      ReadCase{"XmodemToRx", 'X', {"-b", "-k", "-X"}, {"rx", "-c", "big.bin"}}),
    [](const auto& info) { return std::string(info.param.name); });

// In a batch the files before the one that cannot be read are booked and
// the batch ends with it.
TEST(ReadErrorBatch, EndsTheBatchAtThatFile) {
  Dirs d;
  write_random(d.send + "/a.bin", 5000, 1);
  write_random(d.send + "/big.bin", 300000, 2);
  write_random(d.send + "/c.bin", 5000, 3);
  Transfer t;
  t.files = {d.send + "/a.bin", d.send + "/big.bin", d.send + "/c.bin"};
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  t.env = read_fault("big.bin", 100000);
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 128) << o.err;
  EXPECT_EQ(+o.seg.file_count, 1);
  EXPECT_TRUE(same_file(d.send + "/a.bin", d.recv + "/a.bin"));
  EXPECT_FALSE(same_file(d.send + "/big.bin", d.recv + "/big.bin"));
  EXPECT_FALSE(std::filesystem::exists(d.recv + "/c.bin"));
}

// What every hostile receiver does first: ZRINIT to the ZRQINIT, then the
// ZFILE read.
bool take_offer(ZPeer& z) {
  if (z.read_header().type != 0) return false;
  const unsigned char rinit[4] = {0, 0, 0, 0x03};
  z.send_hex(1, rinit);
  if (z.read_header().type != 4) return false;
  (void)z.read_subpacket();
  return true;
}

// Sends BYTES every PAUSE_MS (0: as fast as the line takes them) until the
// line ends; what comes meanwhile is dropped.  At most 60 s.
void keep_sending(int fd, const std::string& bytes, int pause_ms) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  auto next = Clock::now();
  while (Clock::now() < until) {
    int wait = pause_ms == 0 ? 1000
                             : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    next - Clock::now())
                                                    .count());
    pollfd p{fd, static_cast<short>(POLLIN | (pause_ms == 0 ? POLLOUT : 0)), 0};
    int n = ::poll(&p, 1, wait < 0 ? 0 : wait);
    if (n < 0) return;
    if (p.revents & POLLIN) {
      char buf[4096];
      if (::read(fd, buf, sizeof buf) <= 0) return;
    }
    if (p.revents & (POLLERR | POLLHUP)) return;
    if (pause_ms == 0 ? (p.revents & POLLOUT) != 0 : Clock::now() >= next) {
      if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return;
      next = Clock::now() + std::chrono::milliseconds(pause_ms);
    }
  }
}

// The data up to ZEOF, taken as rz would.
bool take_data(ZPeer& z) {
  z.send_pos(9, 0);  // ZRPOS
  for (;;) {
    ZPeer::Hdr h = z.read_header();
    if (h.type == 11) return true;  // ZEOF
    if (h.type != 10) return false;
    for (;;) {
      ZPeer::Sub s = z.read_subpacket();
      if (s.end < 0) return false;
      if (s.end == 'h' || s.end == 'k') break;
    }
  }
}

// Receivers that would hold zsend for ever with bytes that are never a
// header: each wait ends within its bound, zsend cancels and exits 128.
TEST(EndlessExchanges, EndWithinTheirDeadlines) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // empty: the session's
    bool after_eof;                 // the bytes come after ZEOF, not after ZFILE
    std::string bytes;
    int pause_ms;
    double bound_s;
  };
  const std::string seg = "-@" + zstruct_name(7);
  const Case cases[] = {
      {"a flood of '*'", {}, false, std::string(4096, '*'), 0, 15},
      {"a flood of XON and XOFF", {}, false, std::string(2048, '\x11') + std::string(2048, '\x13'), 0, 15},
      {"a flood of '*' after ZEOF", {}, true, std::string(4096, '*'), 0, 15},
      // At 110 bit/s no time-out is waited out after ZEOF: one header wait.
      {"an XON a second after ZEOF", {"-b", "-s110", seg, "dummynam."}, true, "\x11", 1000, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dirs d;
    write_random(d.send + "/f.bin", 3000, 7);
    Transfer t;
    t.files = {d.send + "/f.bin"};
    t.args = c.args;
    // A socket: the relay's flood toward a sender that has gone fails at
    // once there, where a terminal would hold it.
    t.line = LineKind::socket;
    t.peer = [&](int fd) {
      ZPeer z(fd);
      if (!take_offer(z) || (c.after_eof && !take_data(z))) return 1;
      keep_sending(fd, c.bytes, c.pause_ms);
      return 0;
    };
    t.relay.record = true;
    t.timeout_ms = 40000;
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 128) << o.err;
    EXPECT_EQ(+o.seg.file_count, 0);
    EXPECT_TRUE(holds(o.sent, kCancel));
    EXPECT_LT(o.seconds, c.bound_s);
  }
}

// A receiver on a socket that takes the file and then reads nothing: the
// line takes nothing for its write time-out (12 s), and the transfer ends.
TEST(DeafReceiver, EndsWithinTheWriteTimeOut) {
  Dirs d;
  write_random(d.send + "/big.bin", 8 << 20, 9);
  Transfer t;
  t.files = {d.send + "/big.bin"};
  t.line = LineKind::socket;
  t.relay.direct = true;
  t.peer = [&](int fd) {
    ZPeer z(fd);
    if (!take_offer(z)) return 1;
    z.send_pos(9, 0);
    // Deaf from here: wait for the sender to close its end.
    pollfd p{fd, 0, 0};
    (void)::poll(&p, 1, 60000);
    return 0;
  };
  t.timeout_ms = 40000;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 128) << o.err;
  EXPECT_EQ(+o.seg.file_count, 0);
  EXPECT_GE(o.seconds, 11);
  EXPECT_LT(o.seconds, 20);
  EXPECT_NE(o.err.find("zsend: the line took nothing for 12 s"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace xfer_test
