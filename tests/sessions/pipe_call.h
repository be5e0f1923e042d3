#pragma once
// A call on the demo system's pipe node: the pipe caller on a terminal of
// its own, and a look at the node's session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sessions/demo_system.h"

namespace demo {

inline constexpr int NODE1 = 0;  // index of the pipe node

// One caller on the pipe, on a terminal of its own.
struct PipeCall {
  platform::PtySession caller;
  explicit PipeCall(const fs::path& pipe) {
    platform::pty_start how;
    how.program = bin("pipe_caller");
    how.args = {"--raw", "--wait", "10000", pipe.string()};
    EXPECT_EQ(caller.start(how), platform::NO_ERROR);
  }
};

// The session of node 1: one vsession process.
inline std::vector<proc> node1_sessions(const DemoSystem& d) {
  std::vector<proc> v;
  for (auto& p : d.processes("vsession"))
    if (p.argv.size() == 2 && p.argv[1] == "\\sharemem\\tarndat.0") v.push_back(p);
  return v;
}

}  // namespace demo
