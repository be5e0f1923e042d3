/*
 * Runs both ends of a pipe inside one process, on real sockets in a temporary directory made for
 * each test. Most tests follow one path: create the pipe, open a client, let connect_within accept
 * it, then pass bytes or close an end and check the code that comes back. Between them they cover
 * names and stale files, long paths, handing a handle on, and timed reads in both modes. The
 * timing checks use wide margins, so that a busy machine does not fail them.
 */
#include "platform/npipe.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, so socket files of one can't be met by another. Declare it
// before the pipes: destruction runs in reverse, and they then remove their names while it still
// exists. The error_code overload keeps a failed removal from throwing out of the destructor.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "npipe-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Waits for the server to see its client.
rc_t connect_within(NamedPipe& pipe, int ms = 1000) {
  rc_t rc = pipe.connect();
  // Tries every 10 ms, so the default of 1000 allows 100 further attempts. Any other result, good
  // or bad, ends the loop at once.
  for (int i = 0; rc == ERROR_PIPE_NOT_CONNECTED && i < ms / 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rc = pipe.connect();
  }
  return rc;
}

TEST(NamedPipe, NamesLiveInTheRuntimeDirectory) {
  TempDir dir;
  ::setenv("TARN_RUNTIME", dir.path.c_str(), 1);
  NamedPipe pipe;
  ASSERT_EQ(NamedPipe::create("\\PIPE\\NODE3", pipe), NO_ERROR);
  // The name is given in capitals and the file is in lower case, which is why the client's
  // different spelling below reaches the same pipe.
  EXPECT_EQ(pipe.path(), dir.path + "/pipe/node3");
  EXPECT_TRUE(fs::is_socket(pipe.path()));
  PipeConnection client;
  ASSERT_EQ(PipeConnection::open("\\pipe\\node3", client), NO_ERROR);
  EXPECT_EQ(connect_within(pipe), NO_ERROR);
  ASSERT_EQ(pipe.close(), NO_ERROR);
  EXPECT_FALSE(fs::exists(dir.path + "/pipe/node3"));
  EXPECT_EQ(PipeConnection::open("\\PIPE\\NODE3", client), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(NamedPipe::create("\\PIPE\\..", pipe), ERROR_INVALID_NAME);
}

TEST(NamedPipe, ConnectPeekReadWriteDisconnect) {
  TempDir dir;
  const std::string path = dir.path + "/node1";
  NamedPipe pipe;
  ASSERT_EQ(NamedPipe::create(path, pipe), NO_ERROR);
  EXPECT_EQ(pipe.connect(), ERROR_PIPE_NOT_CONNECTED);
  PipePeek pk;
  char b[8];
  ASSERT_EQ(pipe.peek(b, 1, pk), NO_ERROR);
  EXPECT_EQ(pk.state, NP_LISTENING);

  PipeConnection client;
  ASSERT_EQ(PipeConnection::open(path, client), NO_ERROR);
  ASSERT_EQ(connect_within(pipe), NO_ERROR);
  EXPECT_EQ(pipe.connect(), NO_ERROR) << "already on";
  EXPECT_NE(pipe.handle(), -1);

  ASSERT_EQ(pipe.peek(b, 1, pk), NO_ERROR);
  EXPECT_EQ(pk.state, NP_CONNECTED);
  EXPECT_EQ(pk.peeked, 0u);
  // Starts at a value no read here would leave, so the 0 below shows that the call set it.
  std::size_t got = 9;
  ASSERT_EQ(pipe.client().read(b, sizeof b, got), NO_ERROR);
  EXPECT_EQ(got, 0u) << "nothing there: no wait";

  // A byte above 127 must arrive unchanged, with no sign or text conversion on the way.
  ASSERT_EQ(pipe.client().write("\xff"), NO_ERROR);
  ASSERT_TRUE(client.wait_input(1000));
  ASSERT_EQ(client.read(b, sizeof b, got), NO_ERROR);
  ASSERT_EQ(got, 1u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0xFF);

  ASSERT_EQ(client.write("hi"), NO_ERROR);
  ASSERT_TRUE(pipe.client().wait_input(1000));
  // The buffer takes one byte of the two, which tells peeked and available apart; the read below
  // still gets both, as a peek takes nothing.
  ASSERT_EQ(pipe.peek(b, 1, pk), NO_ERROR);
  EXPECT_EQ(pk.state, NP_CONNECTED);
  EXPECT_EQ(pk.peeked, 1u);
  EXPECT_EQ(pk.available, 2u);
  EXPECT_EQ(b[0], 'h');
  ASSERT_EQ(pipe.client().read(b, sizeof b, got), NO_ERROR);
  EXPECT_EQ(std::string(b, got), "hi");

  // The client goes: the peek reports closing, the read a broken pipe, and
  // a write comes back 109 instead of killing the program.
  ASSERT_EQ(client.close(), NO_ERROR);
  ASSERT_EQ(pipe.peek(b, 1, pk), NO_ERROR);
  EXPECT_EQ(pk.state, NP_CLOSING);
  EXPECT_EQ(pipe.client().read(b, sizeof b, got), ERROR_BROKEN_PIPE);
  rc_t rc = NO_ERROR;
  // Allows up to three tries for the broken pipe to show; the loop stops at the first error.
  for (int i = 0; i < 3 && rc == NO_ERROR; ++i) rc = pipe.client().write("lost");
  EXPECT_EQ(rc, ERROR_BROKEN_PIPE);

  ASSERT_EQ(pipe.disconnect(), NO_ERROR);
  EXPECT_FALSE(pipe.connected());
  // The dropped client must not be found again, and no new one has come yet.
  EXPECT_EQ(pipe.connect(), ERROR_PIPE_NOT_CONNECTED);
  PipeConnection second;
  ASSERT_EQ(PipeConnection::open(path, second), NO_ERROR);
  EXPECT_EQ(connect_within(pipe), NO_ERROR) << "the pipe listens on after a disconnect";
}

TEST(NamedPipe, RecreateTakesOverAStaleNameButNotALiveOne) {
  TempDir dir;
  const std::string path = dir.path + "/node2";
  NamedPipe first;
  ASSERT_EQ(NamedPipe::create(path, first), NO_ERROR);
  NamedPipe second;
  // The second create finds out by connecting to the path, and gives up before it would unlink
  // anything.
  EXPECT_EQ(NamedPipe::create(path, second), ERROR_PIPE_BUSY);
  EXPECT_TRUE(fs::exists(path)) << "a refused create leaves the live pipe alone";

  ASSERT_EQ(first.close(), NO_ERROR);
  {
    // A socket file left behind by a program that has gone.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Bound but never listened on, so a connect is refused; that refusal is how create recognises
    // a stale name.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
  }
  ASSERT_TRUE(fs::exists(path));
  ASSERT_EQ(NamedPipe::create(path, second), NO_ERROR);
  PipeConnection client;
  ASSERT_EQ(PipeConnection::open(path, client), NO_ERROR);
  EXPECT_EQ(connect_within(second), NO_ERROR);

  EXPECT_EQ(PipeConnection::open(dir.path + "/none", client), ERROR_FILE_NOT_FOUND);
  std::string regular = dir.path + "/file";
  ::close(::open(regular.c_str(), O_CREAT | O_WRONLY, 0600));
  // create closes what second held before it looks at the path, so second is no longer open after
  // this refusal.
  EXPECT_EQ(NamedPipe::create(regular, second), ERROR_ALREADY_EXISTS);
}

TEST(NamedPipe, LongPathsStillWork) {
  TempDir dir;
  // The two folders and /node4 come to 128 characters with their slashes, before the temporary
  // directory is added.
  std::string deep = dir.path + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  fs::create_directories(deep);
  const std::string path = deep + "/node4";
  ASSERT_GT(path.size(), 108u);
  NamedPipe pipe;
  // bind here and connect below both have to go through the directory's descriptor, as the path
  // does not fit in sun_path.
  ASSERT_EQ(NamedPipe::create(path, pipe), NO_ERROR);
  PipeConnection client;
  ASSERT_EQ(PipeConnection::open(path, client), NO_ERROR);
  EXPECT_EQ(connect_within(pipe), NO_ERROR);
}

TEST(NamedPipe, HandleCanBeInheritedAndAdopted) {
  TempDir dir;
  const std::string path = dir.path + "/node5";
  NamedPipe pipe;
  ASSERT_EQ(NamedPipe::create(path, pipe), NO_ERROR);
  PipeConnection client;
  ASSERT_EQ(PipeConnection::open(path, client), NO_ERROR);
  ASSERT_EQ(connect_within(pipe), NO_ERROR);
  // The accepted socket starts out closed on exec; set_inheritable must clear just that.
  EXPECT_TRUE(::fcntl(pipe.handle(), F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(pipe.client().set_inheritable(true), NO_ERROR);
  EXPECT_FALSE(::fcntl(pipe.handle(), F_GETFD) & FD_CLOEXEC);

  PipeConnection session;
  // The duplicate gives session a descriptor of its own, so session and pipe each close theirs
  // once.
  ASSERT_EQ(PipeConnection::adopt(::dup(pipe.handle()), session), NO_ERROR);
  ASSERT_EQ(session.write("x"), NO_ERROR);
  ASSERT_TRUE(client.wait_input(1000));
  char b;
  std::size_t got = 0;
  ASSERT_EQ(client.read(&b, 1, got), NO_ERROR);
  EXPECT_EQ(b, 'x');
  PipeConnection bad;
  int not_a_pipe = ::open("/dev/null", O_RDONLY);
  // A refused handle is not taken over, so the test closes it itself.
  EXPECT_EQ(PipeConnection::adopt(not_a_pipe, bad), ERROR_INVALID_HANDLE);
  ::close(not_a_pipe);
}

// A bounded read, plain and in one step: it takes what comes, waits no
// longer than its time when nothing does (nor returns much sooner, even
// when another adopt of the handle makes it non-blocking meanwhile), and
// reports the other end's going.
TEST(NamedPipe, ReadWithinWaitsItsTimeAndNoLonger) {
  TempDir dir;
  const std::string path = dir.path + "/node6";
  NamedPipe pipe;
  ASSERT_EQ(NamedPipe::create(path, pipe), NO_ERROR);
  PipeConnection client;
  ASSERT_EQ(PipeConnection::open(path, client), NO_ERROR);
  ASSERT_EQ(connect_within(pipe), NO_ERROR);
  auto waited_ms = [](auto&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  };
  char b[8];
  std::size_t got = 9;
  for (bool one_step : {false, true}) {
    SCOPED_TRACE(one_step ? "one step" : "wait and read");
    ASSERT_EQ(client.set_one_step_reads(one_step), NO_ERROR);
    // One-step mode shows from outside as a cleared O_NONBLOCK, since its recv has to block.
    EXPECT_EQ(bool(::fcntl(client.handle(), F_GETFL) & O_NONBLOCK), !one_step);
    long ms = waited_ms([&] { ASSERT_EQ(client.read_within(b, sizeof b, got, 150), NO_ERROR); });
    EXPECT_EQ(got, 0u);
    // 10 ms of slack below the 150 allows for coarse timers; the upper limit only catches a wait
    // that never ends.
    EXPECT_GE(ms, 140);
    EXPECT_LT(ms, 5000);
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(pipe.client().write("ok"), NO_ERROR);
    });
    ASSERT_EQ(client.read_within(b, sizeof b, got, 10000), NO_ERROR);
    later.join();
    std::string in(b, got);
    // A stream keeps no message bounds, so "ok" may come in two pieces and a single byte is not a
    // failure.
    if (in.size() == 1) {
      ASSERT_EQ(client.read_within(b, sizeof b, got, 1000), NO_ERROR);
      in.append(b, got);
    }
    EXPECT_EQ(in, "ok");
    ASSERT_EQ(client.read_within(b, sizeof b, got, 0), NO_ERROR);
    EXPECT_EQ(got, 0u) << "no time: no wait";
  }
  // Another adopt of the same handle while the one-step read waits.
  PipeConnection other;
  // dup shares the open file description, so this adopt makes client's socket non-blocking too,
  // although client still has one-step mode on.
  ASSERT_EQ(PipeConnection::adopt(::dup(client.handle()), other), NO_ERROR);
  long ms = waited_ms([&] { ASSERT_EQ(client.read_within(b, sizeof b, got, 150), NO_ERROR); });
  EXPECT_EQ(got, 0u);
  // recv gives up at once on the changed socket; the time is still kept because read_within then
  // sees O_NONBLOCK and waits in poll instead.
  EXPECT_GE(ms, 140);
  ASSERT_EQ(client.set_one_step_reads(false), NO_ERROR);
  EXPECT_TRUE(::fcntl(client.handle(), F_GETFL) & O_NONBLOCK);
  // Off and on again is needed to block once more: asking for a mode that is already recorded
  // returns without touching the socket.
  ASSERT_EQ(client.set_one_step_reads(true), NO_ERROR);
  ASSERT_EQ(pipe.disconnect(), NO_ERROR);
  // The other end's going must end the wait with an error, not run out the time and answer
  // NO_ERROR with nothing read.
  EXPECT_EQ(client.read_within(b, sizeof b, got, 1000), ERROR_BROKEN_PIPE);
}

}  // namespace
}  // namespace platform
