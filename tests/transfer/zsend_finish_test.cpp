// zsend's end of a ZMODEM batch: once the receiver has taken every file,
// the closing ZFIN exchange ends within a few seconds however the
// receiver answers it, and the files stay counted.  The session waits for
// zsend all that time, so the caller's keys go unanswered until it ends.
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

constexpr int kZrqinit = 0, kZrinit = 1, kZfile = 4, kZfin = 8, kZrpos = 9, kZdata = 10, kZeof = 11;
const unsigned char kNone[4] = {0, 0, 0, 0};

// The file taken as rz takes it, up to its ZEOF and the ZRINIT that
// acknowledges it.
bool take_file(ZPeer& z) {
  if (z.read_header().type != kZrqinit) return false;
  const unsigned char rinit[4] = {0, 0, 0, 0x03};
  z.send_hex(kZrinit, rinit);
  if (z.read_header().type != kZfile) return false;
  (void)z.read_subpacket();
  z.send_pos(kZrpos, 0);
  for (;;) {
    ZPeer::Hdr h = z.read_header();
    if (h.type == kZeof) break;
    if (h.type != kZdata) return false;
    for (;;) {
      ZPeer::Sub s = z.read_subpacket();
      if (s.end < 0) return false;
      if (s.end == 'h' || s.end == 'k') break;
    }
  }
  z.send_hex(kZrinit, rinit);
  return true;
}

// Waits for the sender to close the line (at most 30 s).
void until_closed(int fd) {
  for (int i = 0; i < 300; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) < 0) return;
    if (p.revents & (POLLERR | POLLHUP)) return;
    char buf[256];
    if ((p.revents & POLLIN) && ::read(fd, buf, sizeof buf) <= 0) return;
  }
}

TEST(ZsendFinish, EndsPromptlyHoweverTheReceiverAnswersZfin) {
  struct Case {
    const char* what;
    LineKind line;
    bool direct;       // the peer holds the line's far end: its end is a hang-up
    bool answers;      // zsend should see the answer and write "OO"
    // What the peer does once it has read the first ZFIN.
    std::function<void(ZPeer&, int fd)> act;
  };
  const Case cases[] = {
      {"ZFIN at once", LineKind::pty, false, true, [](ZPeer& z, int) { z.send_hex(kZfin, kNone); }},
      {"flow control in front of ZFIN", LineKind::pty, false, true,
       [](ZPeer& z, int) {
         z.send_raw("\x11\x13\x91\x93\x11");
         z.send_hex(kZfin, kNone);
       }},
      {"a cut frame, then ZFIN", LineKind::pty, false, true,
       [](ZPeer& z, int) {
         z.send_raw("**\x18" "B0800");
         z.send_hex(kZfin, kNone);
       }},
      {"ZFIN twice", LineKind::pty, false, true,
       [](ZPeer& z, int) {
         z.send_hex(kZfin, kNone);
         z.send_hex(kZfin, kNone);
       }},
      // rz that missed the ZFIN repeats its ZRINIT.
      {"ZRINIT again, then ZFIN", LineKind::pty, false, true,
       [](ZPeer& z, int) {
         const unsigned char rinit[4] = {0, 0, 0, 0x03};
         z.send_hex(kZrinit, rinit);
         (void)z.read_header();
         z.send_hex(kZfin, kNone);
       }},
      {"a garbled ZFIN, then nothing", LineKind::pty, false, false,
       [](ZPeer& z, int) { z.send_raw("**\x18" "B08000000000000\r\n"); }},
      // rz gone after its last ZRINIT; the call itself stays up.
      {"no answer, the line stays up", LineKind::pty, false, false, [](ZPeer&, int) {}},
      // The caller presses ENTER on a terminal that has stopped its rz.
      {"stray keys, no answer", LineKind::pty, false, false,
       [](ZPeer& z, int) { z.send_raw("\r\r\r"); }},
      {"the line hangs up (terminal)", LineKind::pty, true, false, [](ZPeer&, int) {}},
      {"the line hangs up (socket)", LineKind::socket, true, false, [](ZPeer&, int) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dirs d;
    write_random(d.send + "/f.bin", 3000, 11);
    Transfer t;
    t.files = {d.send + "/f.bin"};
    t.line = c.line;
    t.relay.direct = c.direct;
    t.relay.record = !c.direct;
    bool took = false, fin = false;
    t.peer = [&](int fd) {
      ZPeer z(fd);
      took = take_file(z);
      if (!took) return 1;
      fin = z.read_header().type == kZfin;
      c.act(z, fd);
      // A peer that answered stays until zsend ends; one that hung up or
      // left returns at once (the relay keeps the line up).
      if (c.answers) until_closed(fd);
      return 0;
    };
    t.timeout_ms = 60000;
    Outcome o = run_transfer(t);
    EXPECT_TRUE(took);
    EXPECT_TRUE(fin);
    // A dropped carrier ends zsend at once with its own code.
    if (c.direct && c.line == LineKind::pty) {
      EXPECT_GE(o.sender_exit, 0) << o.err;
    } else {
      EXPECT_EQ(o.sender_exit, 0) << o.err;
    }
    EXPECT_EQ(+o.seg.file_count, 1);
    if (c.answers) {
      EXPECT_TRUE(holds(o.sent, "OO"));
    }
    EXPECT_LT(o.seconds, 6.0);
  }
}

}  // namespace
}  // namespace xfer_test
