/*
 * Runs one sender against a receiver program or an in-process peer and gathers the result in an
 * Outcome. run_transfer builds the segment and the line, starts the receiver, then the sender,
 * then, unless the run is direct, a relay thread that copies bytes between the two and injects the
 * faults asked for. The relay works on a RelayState that run_transfer fills before the thread
 * starts and reads after joining it. Teardown follows the data: sender, watcher, receiver, and
 * last the relay. The remaining functions make, read and compare files.
 */
#include "tests/transfer/transfer_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/segment.h"

namespace xfer_test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every byte to FD; a socket whose far end has gone fails the write
// instead of raising SIGPIPE in the test.
bool write_all(int fd, const unsigned char* p, std::size_t n) {
  // The line may be a socket or a pseudo-terminal. send() is tried first because write() has no
  // MSG_NOSIGNAL; ENOTSOCK switches the rest of the call to write().
  bool socket = true;
  while (n > 0) {
    ssize_t w = socket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
    if (w < 0 && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pf{fd, POLLOUT, 0};
      ::poll(&pf, 1, 1000);
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

speed_t speed_code(std::uint32_t rate) {
  switch (rate) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 9600: return B9600;
    case 19200: return B19200;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B38400;
  }
}

void set_buffers(int fd, int size) {
  if (size <= 0) return;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// The relay between the line's far end and the receiver.
struct RelayState {
  // The relay sets line to -1 when it closes the line itself, so run_transfer, which closes what
  // is left after the join, doesn't close the same number twice.
  int line = -1, recv = -1, stop = -1;
  Relay cfg;
  pid_t sender = -1;
  std::atomic<std::uint64_t> to_recv{0}, to_send{0};
  std::vector<unsigned char> record;
  bool signalled = false, hung_up = false, probed = false;
  std::chrono::steady_clock::time_point hung_at{};
};

// What the receiver said, on to the line at once; RECV_OPEN falls when the
// receiver's side has closed.
void pass_back(RelayState& s, bool& recv_open) {
  unsigned char buf[4096];
  ssize_t r = ::recv(s.recv, buf, sizeof buf, MSG_DONTWAIT);
  if (r < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (r <= 0) {
    recv_open = false;
    return;
  }
  s.to_send += static_cast<std::uint64_t>(r);
  if (!s.hung_up) (void)write_all(s.line, buf, static_cast<std::size_t>(r));
}

// Every byte toward the receiver; what the receiver says meanwhile is
// passed back without waiting for it, as a full-duplex line would.
void to_receiver(RelayState& s, const unsigned char* p, std::size_t n, bool& recv_open) {
  while (n > 0) {
    // POLLIN is left out once the receiver has closed its side: end of file stays readable, so
    // poll would return at once every time and this loop would spin.
    pollfd pf{s.recv, static_cast<short>(POLLOUT | (recv_open ? POLLIN : 0)), 0};
    int k = ::poll(&pf, 1, 1000);
    if (k < 0 && errno != EINTR) return;
    if (k <= 0) continue;
    if (pf.revents & POLLIN) pass_back(s, recv_open);
    if (!(pf.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    ssize_t w = ::send(s.recv, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      return;  // the receiver has gone
    } else if (w < 0 && errno == EAGAIN && (pf.revents & (POLLERR | POLLHUP))) {
      return;
    }
  }
}

// Moves bytes between the line's far end and the receiver until the line
// closes (the sender has ended) or STOP is readable.
void relay_loop(RelayState& s) {
  std::vector<unsigned char> buf(65536);
  bool recv_open = true;
  std::size_t since_flip = 0;
  // Once asked to stop, what is still on its way is taken first.
  bool stopping = false;
  for (;;) {
    // poll() skips a negative descriptor, which is how a closed end, and the stop pipe once seen,
    // drop out of the wait.
    pollfd p[3] = {{s.hung_up ? -1 : s.line, POLLIN, 0},
                   {recv_open ? s.recv : -1, POLLIN, 0},
                   {stopping ? -1 : s.stop, POLLIN, 0}};
    // While stopping, the timeout of 0 turns the wait into a drain: the loop goes on as long as
    // something is ready and returns at the first empty poll.
    int n = ::poll(p, 3, stopping ? 0 : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (stopping && n == 0)) return;
    if (p[2].revents) {
      stopping = true;
      continue;
    }
    if (p[1].revents) {
      pass_back(s, recv_open);
      if (!recv_open && s.hung_up) return;
    }
    if (p[0].revents) {
      ssize_t r = ::read(s.line, buf.data(), buf.size());
      // End of file on a socket, or EIO on a terminal whose other side has closed, means the
      // sender has gone. Shutting down the write side passes that on to the receiver as end of
      // file.
      if (r <= 0) {
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        ::shutdown(s.recv, SHUT_WR);
        // The sender's side is gone: what the receiver still says goes nowhere.
        s.hung_up = true;
        if (!recv_open) return;
        continue;
      }
      auto len = static_cast<std::size_t>(r);
      // Recorded before the flips below, so the record holds what the sender wrote and not what
      // the receiver got.
      if (s.cfg.record) s.record.insert(s.record.end(), buf.begin(), buf.begin() + r);
      // The count runs on across reads. With flip_every at 1000 and two reads of 600 bytes, the
      // first leaves since_flip at 600 and the second flips its byte at index 399, the 1000th of
      // the stream.
      if (s.cfg.flip_every) {
        for (std::size_t i = 0; i < len; ++i)
          if (++since_flip == s.cfg.flip_every) {
            buf[i] ^= 0x04;
            since_flip = 0;
          }
      }
      std::uint64_t total = s.to_recv += len;
      to_receiver(s, buf.data(), len, recv_open);
      // The limits are checked after a whole read has been handed on, so an action can come late:
      // with signal_after 1000 and reads of 600 bytes, the signal goes out at 1200.
      if (s.cfg.signal_after && !s.signalled && total >= s.cfg.signal_after) {
        s.signalled = true;
        ::kill(s.sender, s.cfg.signal);
      }
      if (s.cfg.probe && !s.probed && total >= s.cfg.probe_after) {
        s.probed = true;
        s.cfg.probe(s.sender);
      }
      if (s.cfg.hang_up_after && total >= s.cfg.hang_up_after && !s.hung_up) {
        s.hung_at = std::chrono::steady_clock::now();
        ::close(s.line);
        s.line = -1;
        s.hung_up = true;
        ::shutdown(s.recv, SHUT_WR);
      }
      if (!recv_open && s.hung_up) return;
    }
  }
}

int open_out(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace

std::string build_program(const std::string& name) {
  const char* dir = std::getenv("TARN_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/bin/" + name;
}

// 'Y' and 'G' get the same arguments; the letter that tells them apart goes into the segment's
// proto_letter. 'Z' gets -s19200 whatever Transfer::pty_rate is.
std::vector<std::string> session_args(char proto, const std::string& seg) {
  switch (proto) {
    case 'Z': return {"-b", "-s19200", "-@" + seg, "dummynam."};
    case 'Y':
    case 'G': return {"-b", "-k", "-@" + seg, "dummynam."};
    case '1': return {"-b", "-k", "-X", "-@" + seg, "dummynam."};
    default: return {"-b", "-X", "-@" + seg, "dummynam."};
  }
}

Outcome run_transfer(const Transfer& run) {
  Outcome o;
  const std::string seg_name = zstruct_name(7);
  platform::Segment seg;
  if (platform::Segment::allocate_private(seg_name, ZSTRUCT_SIZE, seg) != 0) return o;
  zstruct* z = seg.as<zstruct>();
  for (std::size_t i = 0; i < run.files.size() && i < ZSTRUCT_SLOTS; ++i)
    std::strncpy(z->file_names[i], run.files[i].c_str(), ZSTRUCT_NAME_SIZE - 1);
  z->proto_letter = run.proto;
  // Must match the handle that near is given in the sender's ProcessOptions below.
  z->line_handle = 3;

  int near = -1, far = -1;
  if (run.line == LineKind::pty) {
    // The sender gets the slave side, a real terminal, and the relay the master. Raw mode keeps
    // the terminal layer from echoing or translating the protocol's bytes.
    if (::openpty(&far, &near, nullptr, nullptr, nullptr) != 0) return o;
    termios tio{};
    ::tcgetattr(near, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed_code(run.pty_rate));
    ::cfsetospeed(&tio, speed_code(run.pty_rate));
    ::tcsetattr(near, TCSANOW, &tio);
  } else {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return o;
    near = sv[0];
    far = sv[1];
    set_buffers(near, run.relay.socket_buffer);
    set_buffers(far, run.relay.socket_buffer);
  }
  ::fcntl(far, F_SETFD, FD_CLOEXEC);
  int rv[2];
  // The receiver is given the far end itself. far and rv[0] are then -1, so the closing code below
  // skips them, and the byte counts and the record stay empty.
  if (run.relay.direct) {
    rv[0] = -1;
    rv[1] = far;
    far = -1;
  } else {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rv);
  }
  set_buffers(rv[0], run.relay.socket_buffer);
  set_buffers(rv[1], run.relay.socket_buffer);
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return o;

  const std::string tmp = platform::runtime_dir();
  const std::string out_path = tmp + "/zsend.out", err_path = tmp + "/zsend.err",
                    rerr_path = tmp + "/receiver.err";
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int in_fd = run.stdin_path.empty() ? -1 : ::open(run.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  int watch[2] = {-1, -1};
  if (run.watch_out && ::pipe2(watch, O_CLOEXEC) == 0) (void)::fcntl(watch[1], F_SETPIPE_SZ, 4096);
  int out_fd = open_out(out_path), err_fd = open_out(err_path), rerr_fd = open_out(rerr_path);

  RelayState rs;
  rs.line = far;
  rs.recv = rv[0];
  rs.stop = stop[0];
  rs.cfg = run.relay;

  // The receiver first: it is ready when the sender speaks.
  pid_t rpid = -1;
  std::thread peer;
  int peer_code = -1;
  std::promise<void> peer_done;
  std::future<void> peer_end = peer_done.get_future();
  if (!run.receiver.empty()) {
    platform::ProcessOptions ro;
    ro.inherit_std = false;
    ro.inherit_as(rv[1], 0).inherit_as(rv[1], 1).inherit_as(rerr_fd, 2);
    ro.cwd = run.recv_dir;
    ro.new_group = true;
    ro.die_with_parent = true;
    (void)platform::run_async(run.receiver, ro, rpid);
  } else if (run.peer) {
    // The peer thread owns a copy of its own, since rv[1] is closed here as soon as the receiver
    // has started. A copy left open in this process would keep the relay from seeing the receiver
    // close.
    int fd = ::dup(rv[1]);
    peer = std::thread([&, fd] {
      peer_code = run.peer(fd);
      ::close(fd);
      peer_done.set_value();
    });
  }
  ::close(rv[1]);

  std::vector<std::string> argv = {run.program.empty() ? build_program("zsend") : run.program};
  std::vector<std::string> args = run.args.empty() ? session_args(run.proto, seg_name) : run.args;
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions so;
  so.inherit_std = false;
  if (run.line_on_stdio)
    so.inherit_as(near, 0).inherit_as(near, 1).inherit_as(err_fd, 2);
  else
    so.inherit_as(in_fd >= 0 ? in_fd : null_fd, 0)
        .inherit_as(watch[1] >= 0 ? watch[1] : out_fd, 1)
        .inherit_as(err_fd, 2)
        .inherit_as(near, 3);
  so.env = run.env;
  so.new_group = true;
  so.die_with_parent = true;
  auto t0 = std::chrono::steady_clock::now();
  pid_t spid = -1;
  (void)platform::run_async(argv, so, spid);
  ::close(near);
  std::string watched;
  std::thread watcher;
  if (watch[1] >= 0) {
    ::close(watch[1]);
    watcher = std::thread([&] { watched = run.watch_out(watch[0], spid); });
  }
  // Set before the relay thread starts, because the relay passes this id to kill() and to the
  // probe.
  rs.sender = spid;
  std::thread relay;
  if (!run.relay.direct) relay = std::thread([&] { relay_loop(rs); });

  int code = -1;
  // A sender that outlives timeout_ms is killed with its process tree and waited for again. Its
  // code is then set to -1, so a test sees the time-out and not the status left by the kill.
  if (spid > 0 && platform::wait_process(spid, run.timeout_ms, code) != 0) {
    (void)platform::kill_process_tree(spid, true);
    (void)platform::wait_process(spid, 5000, code);
    code = -1;
  }
  o.sender_exit = code;
  auto t1 = std::chrono::steady_clock::now();
  if (watcher.joinable()) {
    watcher.join();
    ::close(watch[0]);
  }
  o.seconds = std::chrono::duration<double>(t1 - t0).count();
  if (rpid > 0) {
    if (platform::wait_process(rpid, 20000, code) != 0) {
      (void)platform::kill_process_tree(rpid, true);
      (void)platform::wait_process(rpid, 5000, code);
      code = -1;
    }
    o.receiver_exit = code;
  }
  if (peer.joinable()) {
    // The relay closes the peer's side once the sender's line has gone,
    // after the last byte; a peer still waiting after that is cut off.
    if (peer_end.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      ::shutdown(rv[0], SHUT_RDWR);
    peer.join();
    o.receiver_exit = peer_code;
  }
  // The receiver has been waited for by now, so the relay can be told to finish; it takes what is
  // still waiting before it returns. After the join the plain fields of rs can be read from this
  // thread.
  char b = 1;
  (void)!::write(stop[1], &b, 1);
  if (relay.joinable()) relay.join();
  // A hung_at still at the clock's epoch means the relay never hung up, and after_hang_up keeps
  // its -1.
  if (rs.hung_at.time_since_epoch().count() != 0)
    o.after_hang_up = std::chrono::duration<double>(t1 - rs.hung_at).count();
  if (rs.line >= 0) ::close(rs.line);
  if (rv[0] >= 0) ::close(rv[0]);
  ::close(stop[0]);
  ::close(stop[1]);
  for (int fd : {null_fd, out_fd, err_fd, rerr_fd, in_fd})
    if (fd >= 0) ::close(fd);

  o.seg = *z;
  seg.free();
  std::error_code ec;
  o.segment_removed = !std::filesystem::exists(platform::segment_path(seg_name), ec);
  o.out = run.watch_out ? watched : slurp(out_path);
  o.err = slurp(err_path);
  o.receiver_err = slurp(rerr_path);
  o.to_receiver = rs.to_recv;
  o.to_sender = rs.to_send;
  o.sent = std::move(rs.record);
  return o;
}

// The standard fixes the output of mt19937, so the same seed and size give the same bytes on every
// platform.
void write_random(const std::string& path, std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> bytes(size);
  for (auto& c : bytes) c = static_cast<unsigned char>(gen());
  write_bytes(path, bytes);
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  std::string s = slurp(path);
  return {s.begin(), s.end()};
}

bool same_file(const std::string& a, const std::string& b) {
  // slurp gives an empty string for a file it can't open, so without this check two missing files
  // would compare equal.
  if (!std::filesystem::exists(a) || !std::filesystem::exists(b)) return false;
  return slurp(a) == slurp(b);
}

}  // namespace xfer_test
