#pragma once
// A call on the demo system's pipe node: the pipe caller on a terminal of
// its own, and a look at the node's session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/test_support.h"
#include "tests/sessions/demo_system.h"

namespace demo {

inline constexpr int NODE1 = 0;  // index of the pipe node

// One caller on the pipe, on a terminal of its own.
struct PipeCall {
  platform::PtySession caller;
  explicit PipeCall(const fs::path& pipe, const std::vector<std::string>& extra = {}) {
    platform::pty_start how;
    how.program = bin("pipe_caller");
    how.args = {"--raw", "--wait", "10000"};
    how.args.insert(how.args.end(), extra.begin(), extra.end());
    how.args.push_back(pipe.string());
    EXPECT_EQ(caller.start(how), platform::NO_ERROR);
  }
};

// tarn started on the demo system, its pipe node listening.
inline void start_with_pipe_node(DemoSystem& d) {
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(platform::testing::wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000))
      << d.tarn.output();
}

// A call that got through to the session ("Connected at"); a call that
// came while the node was still re-arming is made again.
inline std::unique_ptr<PipeCall> call_pipe_node(DemoSystem& d, const std::vector<std::string>& extra = {}) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto c = std::make_unique<PipeCall>(d.pipe_path("\\PIPE\\TARN1"), extra);
    auto connected = [&] { return c->caller.output().find("Connected at") != std::string::npos; };
    if (platform::testing::wait_until([&] { return connected() || !c->caller.alive(); }, 20000) && connected())
      return c;
    platform::sleep_ms(300);
  }
  ADD_FAILURE() << "no call got through";
  return nullptr;
}

// The session of node 1: one vsession process.
inline std::vector<proc> node1_sessions(const DemoSystem& d) {
  std::vector<proc> v;
  for (auto& p : d.processes("vsession"))
    if (p.argv.size() == 2 && p.argv[1] == "\\sharemem\\tarndat.0") v.push_back(p);
  return v;
}

}  // namespace demo
