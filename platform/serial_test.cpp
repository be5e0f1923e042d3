/*
 * Checks SerialLine against real pseudo-terminals: a Pty supplies the slave path for the line to
 * open, and the test plays the far end through the master descriptor. Bytes go in through send,
 * come back through take, and hang_up stands for a lost carrier. Delivery between the ends is not
 * immediate, so the tests wait for input before flushing or looking at events, and poll for
 * counts. Time limits are loose, to allow for a busy machine.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A pseudo-terminal pair: the test holds the master (the far end).
struct Pty {
  int master = -1;
  std::string slave_path;
  // Both ends are opened to create the pair, but only the slave's name is kept; closing its
  // descriptor leaves SerialLine to open the device by path, as a program would.
  Pty() {
    int slave = -1;
    char name[128];
    EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    slave_path = name;
    ::close(slave);
  }
  ~Pty() { hang_up(); }
  // Closing the master is what the line sees as a hang-up. The -1 lets the destructor call this
  // again without closing a descriptor number that has been reused.
  void hang_up() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  // A failed ASSERT here returns from send only; the calling test goes on.
  void send(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), (ssize_t)s.size()); }
  // Waits wait_ms for the first bytes, then stops after 50 ms of silence, so a reply that arrives
  // as AT and then Z is still returned whole. Silence from the start gives an empty string.
  std::string take(int wait_ms = 1000) const {
    std::string out;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? wait_ms : 50) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

TEST(SerialLine, ComNamesMapToSerialDevices) {
  // The device number is one less than the COM number: COM12 gives ttyS11. COM0, a missing number
  // or trailing text is no COM name and comes back unchanged.
  const struct { const char* name; const char* path; } table[] = {
      {"COM1", "/dev/ttyS0"}, {"com3", "/dev/ttyS2"},  {"COM12", "/dev/ttyS11"},
      {"COM0", "COM0"},       {"COM", "COM"},          {"/dev/pts/4", "/dev/pts/4"},
      {"COM1x", "COM1x"},
  };
  for (const auto& row : table) EXPECT_EQ(com_device_path(row.name), row.path) << row.name;
}

TEST(SerialLine, OpenFailsWithTheSystemsCodes) {
  SerialLine line;
  EXPECT_EQ(SerialLine::open("/dev/null/tty", false, line), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SerialLine::open("/dev/null-not-there", false, line), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SerialLine::open("/dev/null", false, line), ERROR_OPEN_FAILED);  // no terminal
  EXPECT_FALSE(line.is_open());
}

TEST(SerialLine, CarriesBytesBothWaysAndCountsTheQueues) {
  Pty pty;
  SerialLine line;
  ASSERT_EQ(SerialLine::open(pty.slave_path, false, line), NO_ERROR);
  EXPECT_TRUE(line.is_pseudo_terminal());
  ASSERT_EQ(line.write("ATZ\r"), NO_ERROR);
  EXPECT_EQ(pty.take(), "ATZ\r");  // raw: no echo, no CR translation

  pty.send("OK\r\n");
  QueueCount q;
  // Bytes may arrive late or in parts, so the count is polled, for about a second at most.
  for (int i = 0; i < 100 && q.count < 4; ++i) {
    ASSERT_EQ(line.receive_queue(q), NO_ERROR);
    if (q.count < 4) (void)line.wait_input(10);
  }
  EXPECT_EQ(q.count, 4);
  EXPECT_GT(q.size, 0);
  char buf[16];
  std::size_t got = 0;
  // Asks for 16 bytes with 4 waiting, so this runs out the default time-out of 100 hundredths, one
  // second, and still returns NO_ERROR.
  ASSERT_EQ(line.read(buf, sizeof buf, got), NO_ERROR);  // normal mode: up to the time-out
  EXPECT_EQ(std::string(buf, got), "OK\r\n");
  ASSERT_EQ(line.receive_queue(q), NO_ERROR);
  EXPECT_EQ(q.count, 0);

  // The wait lets the bytes reach the line first; flushed too early, they could turn up in the
  // count afterwards.
  pty.send("junk");
  (void)line.wait_input(500);
  ASSERT_EQ(line.flush_input(), NO_ERROR);
  ASSERT_EQ(line.receive_queue(q), NO_ERROR);
  EXPECT_EQ(q.count, 0);
}

// After a transfer: output held by flow control goes again, and an XON
// goes out ahead of anything queued.
TEST(SerialLine, StartTransmitAndAnXonNow) {
  Pty pty;
  SerialLine line;
  ASSERT_EQ(SerialLine::open(pty.slave_path, false, line), NO_ERROR);
  ASSERT_EQ(line.transmit_xon_now(), NO_ERROR);
  EXPECT_EQ(pty.take(), "\x11");
  // Stops output on the terminal itself, behind the class's back. The exact match below also shows
  // that start_transmit adds no XON of its own here.
  ASSERT_EQ(::tcflow(line.handle(), TCOOFF), 0);  // output held, as after an XOFF
  ASSERT_EQ(line.start_transmit(), NO_ERROR);
  ASSERT_EQ(line.write("goes"), NO_ERROR);
  EXPECT_EQ(pty.take(), "goes");
}

TEST(SerialLine, ReadTimeOutModes) {
  Pty pty;
  SerialLine line;
  ASSERT_EQ(SerialLine::open(pty.slave_path, false, line), NO_ERROR);
  SerialDcb dcb;
  dcb.read_timeout = 30;  // 300 ms
  char buf[8];
  // Starts non-zero so that the 0 expected below must have been stored by read.
  std::size_t got = 1;

  dcb.timeouts = DCB_READ_NO_WAIT;
  ASSERT_EQ(line.set_dcb(dcb), NO_ERROR);
  auto t = Clock::now();
  ASSERT_EQ(line.read(buf, 1, got), NO_ERROR);
  EXPECT_EQ(got, 0u);
  EXPECT_LT(ms_since(t), 100);

  dcb.timeouts = DCB_READ_WAIT_SOME;
  ASSERT_EQ(line.set_dcb(dcb), NO_ERROR);
  t = Clock::now();
  ASSERT_EQ(line.read(buf, 1, got), NO_ERROR);
  EXPECT_EQ(got, 0u);
  EXPECT_GE(ms_since(t), 250);
  pty.send("ab");
  (void)line.wait_input(500);
  t = Clock::now();
  ASSERT_EQ(line.read(buf, sizeof buf, got), NO_ERROR);  // returns with what came
  EXPECT_EQ(std::string(buf, got), "ab");
  EXPECT_LT(ms_since(t), 200);

  dcb.timeouts = DCB_READ_NORMAL;
  ASSERT_EQ(line.set_dcb(dcb), NO_ERROR);
  pty.send("xyz");
  t = Clock::now();
  ASSERT_EQ(line.read(buf, 4, got), NO_ERROR);  // waits for a fourth byte that never comes
  EXPECT_EQ(std::string(buf, got), "xyz");
  EXPECT_GE(ms_since(t), 250);
}

TEST(SerialLine, PseudoTerminalModemLines) {
  Pty pty;
  SerialLine line;
  ASSERT_EQ(SerialLine::open(pty.slave_path, false, line), NO_ERROR);
  std::uint16_t ev = 0;
  // Clears whatever opening the line noted, so the exact comparison with EV_RXCHAR later holds.
  ASSERT_EQ(line.com_event(ev), NO_ERROR);

  std::uint8_t sig = 0;
  ASSERT_EQ(line.input_signals(sig), NO_ERROR);
  EXPECT_EQ(sig, SIG_CTS | SIG_DSR | SIG_DCD);  // far end open; never RI
  ASSERT_EQ(line.output_signals(sig), NO_ERROR);
  EXPECT_EQ(sig, SIG_DTR | SIG_RTS);
  // Both signals are on, so (0x03 | 0x00) & 0xFE leaves 0x02, RTS alone; the later call gives
  // (0x02 | 0x01) & 0xFF, 0x03, both again.
  ASSERT_EQ(line.set_modem_control(0x00, 0xFE), NO_ERROR);  // DTR off
  ASSERT_EQ(line.output_signals(sig), NO_ERROR);
  EXPECT_EQ(sig, SIG_RTS);
  ASSERT_EQ(line.set_modem_control(0x01, 0xFF), NO_ERROR);  // DTR on
  ASSERT_EQ(line.output_signals(sig), NO_ERROR);
  EXPECT_EQ(sig, SIG_DTR | SIG_RTS);

  pty.send("R");
  (void)line.wait_input(500);
  ASSERT_EQ(line.com_event(ev), NO_ERROR);
  EXPECT_EQ(ev, EV_RXCHAR);
  ASSERT_EQ(line.com_event(ev), NO_ERROR);
  EXPECT_EQ(ev, 0) << "reading the word clears it";

  pty.hang_up();
  EXPECT_FALSE(line.carrier());
  ASSERT_EQ(line.com_event(ev), NO_ERROR);
  // Tested bit by bit because CTS and DSR follow the carrier on a pseudo-terminal and may be set
  // too.
  EXPECT_TRUE(ev & EV_DCD);
  EXPECT_FALSE(ev & EV_RING);
  // A dead line neither blocks nor fails: reads are empty, writes vanish,
  // controls are accepted.
  char buf[4];
  std::size_t got = 9;
  auto t = Clock::now();
  ASSERT_EQ(line.read(buf, sizeof buf, got), NO_ERROR);
  // The default DCB would let a read wait one second, so this shows that a hung-up line ends it
  // early.
  EXPECT_LT(ms_since(t), 200);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(line.write("lost"), NO_ERROR);
  EXPECT_EQ(line.set_modem_control(0x00, 0xFE), NO_ERROR);
  EXPECT_EQ(line.set_dcb(SerialDcb{}), NO_ERROR);
  EXPECT_EQ(line.flush_output(), NO_ERROR);
  EXPECT_EQ(line.close(), NO_ERROR);
}

TEST(SerialLine, LineSettings) {
  Pty pty;
  SerialLine line;
  ASSERT_EQ(SerialLine::open(pty.slave_path, false, line), NO_ERROR);
  for (std::uint32_t rate : {110u, 2400u, 19200u, 38400u, 57600u}) {
    ASSERT_EQ(line.set_bit_rate(rate), NO_ERROR) << rate;
    std::uint32_t back = 0;
    ASSERT_EQ(line.bit_rate(back), NO_ERROR);
    EXPECT_EQ(back, rate);
  }
  EXPECT_EQ(line.set_bit_rate(12000), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(line.set_line_control({7, PARITY_EVEN, STOP_2}), NO_ERROR);
  EXPECT_EQ(line.set_line_control({8, PARITY_MARK, STOP_1_5}), NO_ERROR);
  EXPECT_EQ(line.set_line_control({9, PARITY_NONE, STOP_1}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(line.set_line_control({8, 7, STOP_1}), ERROR_INVALID_PARAMETER);
  SerialDcb dcb;
  dcb.handshake = 0x09;
  dcb.flow = 0x40;
  dcb.timeouts = 0x04;
  EXPECT_EQ(line.set_dcb(dcb), NO_ERROR);
  EXPECT_EQ(line.dcb().timeouts, 0x04);
}

TEST(SerialLine, ExclusiveOpenDeniesOthers) {
  Pty pty;
  SerialLine a, b;
  ASSERT_EQ(SerialLine::open(pty.slave_path, true, a), NO_ERROR);
  EXPECT_EQ(SerialLine::open(pty.slave_path, false, b), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(SerialLine::open(pty.slave_path, true, b), ERROR_SHARING_VIOLATION);
  ASSERT_EQ(a.close(), NO_ERROR);
  EXPECT_EQ(SerialLine::open(pty.slave_path, false, b), NO_ERROR);
  SerialLine c;
  EXPECT_EQ(SerialLine::open(pty.slave_path, false, c), NO_ERROR) << "shared opens share";
}

TEST(SerialLine, HandleCanBeInheritedAndAdopted) {
  Pty pty;
  SerialLine line;
  ASSERT_EQ(SerialLine::open(pty.slave_path, false, line), NO_ERROR);
  EXPECT_TRUE(::fcntl(line.handle(), F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(line.set_inheritable(true), NO_ERROR);
  EXPECT_FALSE(::fcntl(line.handle(), F_GETFD) & FD_CLOEXEC);

  SerialLine moved = std::move(line);
  EXPECT_FALSE(line.is_open());
  SerialLine adopted;
  // release gives up the descriptor before adopt takes it, so just one object will close it. No
  // path is passed: adopt has to recognise the pseudo-terminal from the descriptor.
  ASSERT_EQ(SerialLine::adopt(moved.release(), adopted), NO_ERROR);
  EXPECT_TRUE(adopted.is_pseudo_terminal());
  EXPECT_TRUE(adopted.carrier());
  ASSERT_EQ(adopted.write("hi"), NO_ERROR);
  EXPECT_EQ(pty.take(), "hi");
  SerialLine bad;
  EXPECT_EQ(SerialLine::adopt(-1, bad), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace platform
