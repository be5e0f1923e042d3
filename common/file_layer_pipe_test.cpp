// The caller's line on a pipe node through the file layer.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/file_test_support.h"
#include "common/node_config.h"
#include "platform/npipe.h"

using namespace platform;

namespace {

// Makes both ends of a named pipe in one process and gives the server end to the file layer as the
// caller's line; a test then uses file_read and file_write on that end and plays the caller
// through client_.
class PipeLine : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(NamedPipe::create("\\PIPE\\LINETEST", server_), 0);
    ASSERT_EQ(PipeConnection::open("\\PIPE\\LINETEST", client_), 0);
    // The accept is retried up to 100 times, 10 ms apart, so a server that is not ready at once
    // gets about a second; the assertion below catches one that never connects.
    for (int i = 0; i < 100 && server_.connect() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server_.connected());
    cfg_ = std::make_unique<node_config>();
    cfg_->CLIENT_KIND = CLIENT_ASK;
    file_state().config = cfg_.get();
    file_state().caller_handle = server_.client().handle();
    file_state().line_type = file_layer_state::PIPE_LINE;
    file_hooks().local_print = [this](std::string_view t) { local_ += t; };
    file_hooks().end_session = [this] { ended_ = true; };
  }
  void TearDown() override {
    file_state().config = nullptr;
    file_state().caller_handle = NO_HANDLE;
    file_state().line_type = file_layer_state::MODEM_LINE;
    // Both hooks hold this fixture's address, so they must go before the object does.
    file_hooks() = file_layer_hooks{};
    TempDirTest::TearDown();
  }
  std::string client_read(std::size_t want) {
    std::string got;
    char buf[64];
    // Stops at WANT bytes, after two seconds without input or on a read error, so a failing test
    // gets a short string and does not hang.
    while (got.size() < want && client_.wait_input(2000)) {
      std::size_t n = 0;
      if (client_.read(buf, sizeof buf, n) != 0) break;
      got.append(buf, n);
    }
    return got;
  }
  NamedPipe server_;
  PipeConnection client_;
  std::unique_ptr<node_config> cfg_;
  std::string local_;
  bool ended_ = false;
};

}  // namespace

TEST_F(PipeLine, WritesReachTheClientWhole) {
  const int line = file_state().caller_handle;
  std::string text(200000, 'p');  // more than the socket holds at once
  std::string got;
  // The reader must already run during the write: with nobody emptying the pipe, file_write could
  // not place all 200000 bytes.
  std::thread reader([&] { got = client_read(text.size()); });
  std::size_t put = 0;
  EXPECT_EQ(file_write(line, text.data(), text.size(), put), 0);
  EXPECT_EQ(put, text.size());
  reader.join();
  EXPECT_EQ(got, text);
}

TEST_F(PipeLine, AnAskingClientIsAskedThenWaitedFor) {
  const int line = file_state().caller_handle;
  std::thread client([&] {
    EXPECT_EQ(client_read(2), "\xff\x01");
    // The pause shows that file_read waits after asking; an early return would give 0 bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client_.write("k"), 0);
  });
  char c = 0;
  std::size_t got = 0;
  EXPECT_EQ(file_read(line, &c, 1, got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(c, 'k');
  client.join();
  // While a transfer owns the line nobody is asked: nothing waiting is 0 bytes.
  cfg_->SESSION_ACTIVITY = ACTIVITY_TRANSFER;
  EXPECT_EQ(file_read(line, &c, 1, got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(PipeLine, ABrokenPipeEndsTheSession) {
  cfg_->CLIENT_KIND = CLIENT_FULL;
  EXPECT_EQ(client_.close(), 0);
  char c = 0;
  std::size_t got = 0;
  EXPECT_EQ(file_read(file_state().caller_handle, &c, 1, got), ERROR_BROKEN_PIPE);
  EXPECT_EQ(local_, "\r\n<< Broken Pipe! >>\r\n");
  EXPECT_TRUE(ended_);
  std::size_t put = 0;
  EXPECT_EQ(file_write(file_state().caller_handle, "x", 1, put), ERROR_BROKEN_PIPE);
}
