// Fuzzes a pipe node's greeting against a real client on the node's pipe.
// The input is the client's part: the first byte tells whether the client
// reads the greeting; then each byte below 0xF0 is sent by the client (the
// first 64), 0xF0 hangs it up and any other byte lets the node poll once;
// after the input the node polls until the greeting ends.
//  - The client gets exactly one 0xFF.
//  - Every poll answers at once, never waiting for the client.
//  - The first byte the client sent decides: 'H' or 'F' in either case
//    answers (CLIENT_KIND set to it, no pause), any other gives up after a
//    pause; without a byte a client that hung up gives up at once, and one
//    that is silent waits, ten polls at most, 150 ms apart.
//  - CLIENT_KIND changes only with an answer.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/npipe.h"
#include "supervisor/pipe_node.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PIPE_NAME = "\\PIPE\\FUZZNODE";
constexpr std::uint8_t HANG_UP = 0xF0;
// Bytes the client sends at most: a socket holds only a few hundred of one
// byte each, and only the first one counts.
constexpr std::size_t MAX_SENT = 64;

[[noreturn]] void fail(const char* what, int poll) {
  std::fprintf(stderr, "%s (poll %d)\n", what, poll);
  std::abort();
}

node_line& node() {
  static node_line* line = [] {
    std::string t = (fs::temp_directory_path() / "pipe_node_fuzz_XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    ::setenv("TARN_RUNTIME", t.c_str(), 1);
    auto* l = new node_line;
    if (create_node_pipe(*l, PIPE_NAME) == 999) std::abort();
    return l;
  }();
  return *line;
}

// What the rules say of one poll.
struct model {
  std::string sent;      // bytes the client sent, none taken yet
  bool hung_up = false;
  int silent_polls = 0;

  pipe_greeting::state expect(long& pause, char& kind) {
    pause = 150;
    if (!sent.empty()) {
      char c = static_cast<char>(sent[0] & ~0x20);
      if (c == 'H' || c == 'F') {
        pause = 0;
        kind = c;
        return pipe_greeting::state::answered;
      }
      return pipe_greeting::state::gave_up;
    }
    if (hung_up) {
      pause = 0;
      return pipe_greeting::state::gave_up;
    }
    return ++silent_polls >= 10 ? pipe_greeting::state::gave_up : pipe_greeting::state::waiting;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  node_line& line = node();
  platform::PipeConnection client;
  if (platform::PipeConnection::open(PIPE_NAME, client) != platform::NO_ERROR) fail("client not let in", 0);
  if (line.pipe.connect() != platform::NO_ERROR) fail("client not taken", 0);

  auto cfg = std::make_unique<node_config>();
  cfg->CLIENT_KIND = 'x';
  pipe_greeting greeting;
  if (!greeting.greet(line)) fail("greeting not sent", 0);
  if (data[0] & 1) {
    char got[4];
    std::size_t n = 0;
    if (client.read(got, sizeof got, n) != platform::NO_ERROR || n != 1 ||
        static_cast<unsigned char>(got[0]) != 0xFF)
      fail("greeting is not one 0xFF", 0);
  }

  model m;
  char kind = 'x';
  int polls = 0;
  bool over = false;
  auto poll = [&] {
    long pause = 0;
    pipe_greeting::state want = m.expect(pause, kind);
    auto start = std::chrono::steady_clock::now();
    pipe_greeting::state st = greeting.poll(line, *cfg);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) fail("poll waited", polls);
    ++polls;
    if (st != want) fail("poll answered otherwise", polls);
    if (greeting.pause_ms() != pause) fail("pause otherwise", polls);
    if (cfg->CLIENT_KIND != kind) fail("CLIENT_KIND otherwise", polls);
    over = st != pipe_greeting::state::waiting;
  };
  for (std::size_t i = 1; i < size && !over; ++i) {
    std::uint8_t b = data[i];
    if (b == HANG_UP) {
      if (!m.hung_up) (void)client.close();
      m.hung_up = true;
    } else if (b > HANG_UP) {
      poll();
    } else if (!m.hung_up && m.sent.size() < MAX_SENT) {
      char c = static_cast<char>(b);
      if (client.write(std::string_view(&c, 1)) != platform::NO_ERROR) fail("client cannot send", polls);
      m.sent += c;
    }
  }
  while (!over) {
    if (polls > 10) fail("greeting did not end", polls);
    poll();
  }
  (void)client.close();
  (void)line.pipe.disconnect();
  return 0;
}
