// The pipe node's greeting against the pipe caller.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "supervisor/modem.h"
#include "supervisor/modem_fixture.h"
#include "supervisor/pipe_node.h"
#include "supervisor/session_host.h"

namespace {

using linetest::TempDir;

struct PipeNode {
  TempDir dir;
  node_line line;
  node_config cfg{};
  // TARN_RUNTIME has to be set before the pipe is created, because the pipe's socket file is made
  // below that directory: pipe/node2 for \PIPE\NODE2.
  PipeNode() {
    ::setenv("TARN_RUNTIME", dir.path.c_str(), 1);
    set_config_text(cfg.DEVICENAME, "\\PIPE\\NODE2");
    // Starts as 'F', so the rows that give up can show that CLIENT_KIND was left alone, and the
    // "h" row that an answer replaces it.
    cfg.CLIENT_KIND = CLIENT_FULL;
  }
  // Waits for a client, as the idle step does once per visit.
  bool client_on(int ms) {
    return linetest::wait_until([&] { return line.pipe.connect() == platform::NO_ERROR; }, ms);
  }
};

TEST(PipeNode, ClientKindsAndGivingUp) {
  const struct { const char* answer; bool ok; char kind; long min_ms, max_ms; } table[] = {
      {"h", true, 'H', 0, 1000},
      {"F", true, 'F', 0, 1000},
      {"X", false, 'F', 0, 1000},      // a wrong letter: hung up at once
      {"none", false, 'F', 1400, 2500},  // silence: about ten polls of 150 ms
  };
  for (const auto& row : table) {
    PipeNode node;
    ASSERT_NE(create_node_pipe(node.line, config_text(node.cfg.DEVICENAME)), 999);
    EXPECT_TRUE(std::filesystem::is_socket(node.dir / "pipe/node2"));
    std::string log = node.dir / "log";
    linetest::Child caller({linetest::bin_path("pipe_caller"), "--answer", row.answer, "--log", log,
                            "\\PIPE\\NODE2"});
    ASSERT_TRUE(node.client_on(3000)) << row.answer;
    auto t0 = platform::monotonic_ms();
    EXPECT_EQ(pipe_handshake(node.line, node.cfg), row.ok) << row.answer;
    auto took = platform::monotonic_ms() - t0;
    // Ten silent polls take 10 x 150 = 1500 ms, so 1400 leaves a little room for timer error; a
    // single poll or an early end would fall below it.
    EXPECT_GE(took, row.min_ms) << row.answer;
    EXPECT_LE(took, row.max_ms) << row.answer;
    EXPECT_EQ(node.cfg.CLIENT_KIND, row.kind) << row.answer;
    if (row.ok) continue;
    // Giving up: the client is dropped and the pipe made anew.
    ASSERT_EQ(node.line.pipe.disconnect(), platform::NO_ERROR);
    ASSERT_EQ(close_line(node.line, node.cfg, 1), platform::NO_ERROR);
    // The caller has to notice the hang-up by itself: it ends with 0 and logs the closing, without
    // being stopped from here.
    EXPECT_EQ(caller.wait(3000), 0) << row.answer;
    EXPECT_NE(linetest::read_file(log).find("* closed"), std::string::npos);
    ASSERT_NE(create_node_pipe(node.line, config_text(node.cfg.DEVICENAME)), 999);
    // The new pipe has the same name but no client, so the dropped caller must not show up on it.
    EXPECT_EQ(node.line.pipe.connect(), platform::ERROR_PIPE_NOT_CONNECTED);
  }
}

TEST(PipeNode, PipeCallerGetsBannerWithoutSerialPreamble) {
  PipeNode node;
  ASSERT_NE(create_node_pipe(node.line, config_text(node.cfg.DEVICENAME)), 999);
  std::string capture = node.dir / "cap";
  linetest::Child caller({linetest::bin_path("pipe_caller"), "--capture", capture, "--quiet", "\\PIPE\\NODE2"});
  ASSERT_TRUE(node.client_on(3000));
  ASSERT_TRUE(pipe_handshake(node.line, node.cfg));
  EXPECT_TRUE(node.line.alive());
  EXPECT_EQ(send_connect_banner(node.line, node.cfg, 19200), 19200);
  const std::string expected = banner_text(platform::os_version()) + "\r\nConnected at 19200 baud\r\n";
  // The whole capture is compared, so anything sent before the banner or after the baud line fails
  // the test.
  EXPECT_TRUE(linetest::wait_until([&] { return linetest::read_file(capture) == expected; }, 3000))
      << linetest::read_file(capture);
  caller.stop();
  // Polled, since the caller's end may reach the line only a moment after stop returns.
  EXPECT_TRUE(linetest::wait_until([&] { return !node.line.alive(); }, 3000));
}

TEST(PipeNode, CreationFailureIsReported) {
  linetest::TarnReset reset;
  std::vector<std::string> messages;
  session_host().show_message = [&](std::string_view t) { messages.emplace_back(t); };
  PipeNode node;
  EXPECT_EQ(create_node_pipe(node.line, "\\PIPE\\.."), 999);
  // Asserted before messages[0] is read, and before the second failure below can add its own
  // message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error 123 creating named pipe \"\\PIPE\\..\"\r\n");
  node_line second;
  // node.line keeps \PIPE\BUSY open while the second line asks for the same name; that is what
  // makes the second creation fail.
  ASSERT_NE(create_node_pipe(node.line, "\\PIPE\\BUSY"), 999);
  EXPECT_EQ(create_node_pipe(second, "\\PIPE\\BUSY"), 999) << "one server per pipe";
}

}  // namespace
