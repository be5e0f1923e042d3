#pragma once
// Runs zsend as the session would on a modem line: the transfer segment
// made for a list of files, the line (a pseudo-terminal or a socketpair)
// handed over at handle 3, the session's command line for the protocol.
// A relay between the line's far end and the receiver counts the bytes
// each way, can flip one bit every N bytes toward the receiver, keeps a
// record of what the sender wrote, and can hang up the line or signal
// zsend once so many bytes have passed.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/zstruct.h"
#include "platform/test_support.h"

namespace xfer_test {

enum class LineKind { pty, socket };

struct Relay {
  std::size_t flip_every = 0;   // flip one bit of every Nth byte toward the receiver
  bool record = false;          // keep what the sender wrote
  std::size_t hang_up_after = 0;  // close the line's far end after N bytes (pty: carrier loss)
  std::size_t signal_after = 0;   // send SIGNAL to zsend after N bytes
  int signal = 0;
  int socket_buffer = 0;          // SO_SNDBUF / SO_RCVBUF of each socket, when not 0
  std::size_t probe_after = 0;    // call PROBE with zsend's process id after N bytes
  std::function<void(pid_t)> probe;
  // No relay at all: the receiver holds the line's far end itself, so a
  // timing measures the sender and the receiver alone (nothing is counted).
  bool direct = false;
};

// An in-process receiver: speaks on FD, returns its exit code.
using Peer = std::function<int(int fd)>;

struct Transfer {
  std::vector<std::string> files;  // slot paths
  char proto = 'Z';
  std::vector<std::string> args;   // zsend's arguments; empty: the session's for PROTO
  LineKind line = LineKind::pty;
  std::uint32_t pty_rate = 38400;
  std::vector<std::string> receiver;  // a program, run in recv_dir with the line as 0 and 1
  Peer peer;                          // or this
  std::string recv_dir;
  Relay relay;
  std::vector<std::string> env;  // extra NAME=VALUE for zsend
  std::string program;           // default: zsend of this build
  bool line_on_stdio = false;    // the sender's line as its 0 and 1 (sz, cat), not 3
  std::string stdin_path;        // the sender's standard input (default /dev/null)
  // When set, the sender's standard output is a pipe of one page that this
  // reads (with the sender's process id); what it returns is Outcome::out.
  std::function<std::string(int fd, pid_t sender)> watch_out;
  long timeout_ms = 120000;
};

struct Outcome {
  int sender_exit = -1;
  int receiver_exit = -1;
  zstruct seg{};
  bool segment_removed = false;
  std::string out, err, receiver_err;
  std::uint64_t to_receiver = 0, to_sender = 0;  // bytes on the line each way
  std::vector<unsigned char> sent;               // the record, when asked
  double seconds = 0;                            // start to the sender's end
  double after_hang_up = -1;                     // the hang-up to the sender's end
};

// The session's zsend arguments for PROTO with segment SEG.
[[nodiscard]] std::vector<std::string> session_args(char proto, const std::string& seg);
[[nodiscard]] Outcome run_transfer(const Transfer& run);

[[nodiscard]] std::string build_program(const std::string& name);
// A file of SIZE random bytes (seeded), or of every byte value when SIZE is 0
// and EVERY is set.
void write_random(const std::string& path, std::size_t size, unsigned seed);
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
[[nodiscard]] std::vector<unsigned char> read_bytes(const std::string& path);
// True when the files are the same bytes (cmp).
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

// A ZMODEM receiver of the tests' own, for what lrzsz never does.
class ZPeer {
 public:
  explicit ZPeer(int fd) : fd_(fd) {}
  // Reads a record of the line instead.
  explicit ZPeer(std::vector<unsigned char> bytes) : mem_(std::move(bytes)) {}
  struct Hdr {
    int type = -1;  // -1 none / bad, -2 time-out
    unsigned char b[4] = {};
    std::uint32_t pos() const { return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24; }
  };
  struct Sub {
    std::vector<unsigned char> data;
    int end = -1;  // 'h'..'k', -1 bad
  };
  void send_hex(int type, const unsigned char b[4], bool upper = false);
  void send_pos(int type, std::uint32_t pos);
  void send_raw(const std::string& bytes);
  Hdr read_header(int ms = 15000);
  Sub read_subpacket(int ms = 15000);
  int get(int ms);

 private:
  int escaped(int ms);
  int fd_ = -1;
  std::vector<unsigned char> mem_;
  std::size_t mem_at_ = 0;
  unsigned char buf_[4096];
  std::size_t head_ = 0, tail_ = 0;
};

// The tests' own YMODEM-G receiver: stores each file of the batch in DIR;
// 0 when the batch ended with the empty header.
int ymodem_g_receive(int fd, const std::string& dir);

}  // namespace xfer_test

namespace xfer_test {

// A scripted ZMODEM receiver for what rz never does.
struct ZScript {
  std::uint16_t buflen = 0;
  unsigned char zf0 = 0x03;  // full duplex, overlapped I/O
  bool upper_first = false;  // the first ZRINIT in upper-case hex digits
  int cancel_file = -1;      // the file (from 0) whose ZFILE gets the cancel bytes
  bool refuse_files = false; // every ZFILE answered with ZNAK
  bool rewind_always = false;  // every data round sent back to position 0
  bool rewind_alternate = false;  // every data round sent back to 1000, then 0, then 1000...
  // This data subpacket (from 0) is taken as bad: REPEATS ZRPOS to its
  // position go back at once, as rz sends for a stretch still in flight.
  int bad_subpacket = -1;
  int repeats = 1;
};
struct ZEvent {
  bool header = true;  // else a subpacket
  int type = -1;       // header type, or the subpacket's frame end
  std::uint32_t pos = 0;
  std::size_t len = 0;
};
struct ZScriptResult {
  std::vector<ZEvent> events;
  std::vector<std::vector<unsigned char>> files;
  std::vector<std::string> headers;  // each ZFILE's file header as sent
  int refusals = 0, rewinds = 0;
};
int zscript_receive(int fd, const ZScript& script, ZScriptResult& out);

}  // namespace xfer_test

namespace xfer_test {

// What a sender writes to cancel a ZMODEM transfer.
inline const std::string kCancel = std::string("**") + std::string(8, '\x18') + std::string(10, '\x08');

// Whether the recorded bytes HAY hold TEXT.
inline bool holds(const std::vector<unsigned char>& hay, const std::string& text) {
  std::vector<unsigned char> needle(text.begin(), text.end());
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A test's directories: files to send, and where the receiver stores them.
struct Dirs {
  platform::testing::TempRuntime rt;
  std::string send = rt / "send", recv = rt / "recv";
  Dirs() {
    std::filesystem::create_directories(send);
    std::filesystem::create_directories(recv);
  }
};

}  // namespace xfer_test
