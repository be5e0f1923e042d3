#pragma once
// Named pipes.  \PIPE\NAME is a Unix-domain stream socket NAME in the
// runtime directory's pipe folder (platform/runtime.h).  The serving end
// (NamedPipe) listens without blocking and takes one client at a time;
// each connected end (PipeConnection) reads without blocking, peeks with
// the pipe's state, and writes without ever raising SIGPIPE: a write to a
// pipe whose other end has gone answers ERROR_BROKEN_PIPE.
//
// A caller on another machine reaches a pipe through any socket relay,
// e.g. socat TCP-LISTEN:2323,fork UNIX-CONNECT:<runtime>/pipe/node1
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rc.h"

namespace platform {

// Pipe states reported by a peek.
inline constexpr std::uint8_t NP_DISCONNECTED = 1;
inline constexpr std::uint8_t NP_LISTENING = 2;
inline constexpr std::uint8_t NP_CONNECTED = 3;
inline constexpr std::uint8_t NP_CLOSING = 4;  // the other end has gone

struct PipePeek {
  std::size_t peeked = 0;     // bytes copied into the peek buffer
  std::size_t available = 0;  // bytes waiting in the pipe
  std::uint8_t state = NP_DISCONNECTED;
};

// Socket path of a pipe: a \PIPE\ name (or bare name) goes to the runtime
// directory; a name holding '/' is a socket path already.  "" when invalid.
[[nodiscard]] std::string pipe_socket_path(std::string_view name);

// One connected end of a pipe.
class PipeConnection {
 public:
  PipeConnection() = default;
  ~PipeConnection();
  PipeConnection(PipeConnection&& other) noexcept;
  PipeConnection& operator=(PipeConnection&& other) noexcept;
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // The client side: opens the pipe by name.  ERROR_FILE_NOT_FOUND when no
  // such pipe exists, ERROR_PIPE_BUSY when nobody serves it.
  [[nodiscard]] static rc_t open(std::string_view name, PipeConnection& out);
  // Takes over a pipe handle inherited from the parent program.
  [[nodiscard]] static rc_t adopt(int handle, PipeConnection& out);

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] int handle() const { return fd_; }
  [[nodiscard]] rc_t close();
  int release();
  [[nodiscard]] rc_t set_inheritable(bool inherit);

  // Copies up to len waiting bytes without taking them, and the state.
  [[nodiscard]] rc_t peek(void* buf, std::size_t len, PipePeek& out) const;
  // Takes what is waiting, up to len, without waiting: got 0 when nothing
  // is there; ERROR_BROKEN_PIPE once the other end has gone and all its
  // bytes are read.
  [[nodiscard]] rc_t read(void* buf, std::size_t len, std::size_t& got);
  // Writes everything, waiting while the pipe is full, but at most the
  // write time-out without progress (then a short count).
  [[nodiscard]] rc_t write(const void* buf, std::size_t len, std::size_t& written);
  [[nodiscard]] rc_t write(std::string_view text);
  void set_write_timeout(int ms) { write_timeout_ms_ = ms; }
  // Waits up to ms milliseconds until something can be read (or the other
  // end has gone).
  [[nodiscard]] bool wait_input(int ms) const;
  // Waits up to ms milliseconds (below 0: for ever) for bytes and takes
  // what is waiting, up to len: got 0 when nothing came in time.
  [[nodiscard]] rc_t read_within(void* buf, std::size_t len, std::size_t& got, int ms);
  // For a program that alone uses this end: read_within waits and reads in
  // one step instead of two, which nearly halves the time a reply takes to
  // arrive in a stop-and-wait exchange.  Every other call stays as it is;
  // false puts the end back as it was.
  [[nodiscard]] rc_t set_one_step_reads(bool on);

 private:
  int fd_ = -1;
  int write_timeout_ms_ = 10000;
  bool one_step_ = false;
  int read_timeout_ms_ = 0;  // the socket's receive time-out while one_step_ (0: none)
};

// The serving end of \PIPE\NAME.
class NamedPipe {
 public:
  NamedPipe() = default;
  ~NamedPipe();
  NamedPipe(NamedPipe&& other) noexcept;
  NamedPipe& operator=(NamedPipe&& other) noexcept;
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Creates the pipe and listens.  A name left behind by a program that
  // has gone is taken over; a name another program serves is
  // ERROR_PIPE_BUSY; a bad name ERROR_INVALID_NAME.
  [[nodiscard]] static rc_t create(std::string_view name, NamedPipe& out);

  [[nodiscard]] bool is_open() const { return listen_fd_ >= 0; }
  [[nodiscard]] const std::string& path() const { return path_; }
  // NO_ERROR when a client is on (now or already); ERROR_PIPE_NOT_CONNECTED
  // when none has come.
  [[nodiscard]] rc_t connect();
  [[nodiscard]] bool connected() const { return client_.is_open(); }
  // Drops the client; the pipe goes on listening.
  [[nodiscard]] rc_t disconnect();
  // Drops the client, stops listening and removes the name.
  [[nodiscard]] rc_t close();

  // The client's connection (what a session inherits).
  [[nodiscard]] PipeConnection& client() { return client_; }
  // The client's handle when one is on, else the listening handle.
  [[nodiscard]] int handle() const { return client_.is_open() ? client_.handle() : listen_fd_; }
  // Peek on the pipe: without a client the state is NP_LISTENING.
  [[nodiscard]] rc_t peek(void* buf, std::size_t len, PipePeek& out) const;

 private:
  int listen_fd_ = -1;
  std::string path_;
  unsigned long dev_ = 0, ino_ = 0;  // the socket file this pipe made
  PipeConnection client_;
};

}  // namespace platform
