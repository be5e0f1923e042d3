// tarn's pipe nodes against the pipe caller, and many lines at once.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/npipe.h"
#include "tests/lines/lines_support.h"

namespace {

using lines::greeting_after;
using platform::testing::has;
using platform::testing::wait_until;
namespace fs = std::filesystem;

std::map<std::string, std::string> pipe_node(int n) {
  return {{"DEVICENAME", "\\PIPE\\NODE" + std::to_string(n)}, {"PROGRAM_DIR", "C:\\stub"}};
}

const char kExpectConnect[] = "timeout 20000\nexpect Connected at 19200 baud\\r\\n\n";

// One round of the node loop: 17 node slots, 125 ms each; and what a
// loaded machine may add to it.
constexpr long kRoundMs = 17 * 125;
constexpr long kSlackMs = 1000;

// A caller who is greeted and never answers, again and again, until stop.
void silent_caller(const std::string& name, const std::atomic<bool>& stop) {
  while (!stop) {
    platform::PipeConnection c;
    if (greeting_after(name, c, 30000) < 0) continue;
    while (!stop) {  // until the node gives up
      char b;
      std::size_t got = 0;
      if (c.wait_input(50) && c.read(&b, 1, got) != platform::NO_ERROR) break;
    }
  }
}

TEST(PipeLines, ClientKindsWrongAnswersAndSilence) {
  lines::Install in;
  ASSERT_TRUE(in.make_node(1, false, pipe_node(1)));
  in.make_stub_session(3);
  ASSERT_TRUE(in.start_tarn());

  // "h" is stored as 'H'; the session runs as a pipe session.
  lines::Install::Caller h;
  in.start_caller("\\PIPE\\NODE1", "h", h, kExpectConnect);
  ASSERT_TRUE(wait_until([&] { return has(h.captured(), "Connected at 19200 baud\r\n"); }, 20000)) << h.logged();
  ASSERT_NE(in.image(1), nullptr);
  EXPECT_EQ(in.image(1)->CLIENT_KIND, 'H');
  EXPECT_EQ(in.image(1)->SESSION_STATE, SESSION_PIPE);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+in.image(1)->CONNECT_BAUD, 19200);
  EXPECT_EQ(h.captured().find('\x05'), std::string::npos) << "no serial preamble on a pipe";
  // The session ends: the caller is dropped and the pipe made anew.
  EXPECT_EQ(h.proc.wait(20000), 0) << h.logged();
  EXPECT_TRUE(has(h.logged(), "* closed"));

  // A wrong letter: dropped before any banner.
  lines::Install::Caller x;
  in.start_caller("\\PIPE\\NODE1", "X", x);
  EXPECT_EQ(x.proc.wait(20000), 0) << x.logged();
  EXPECT_TRUE(has(x.logged(), "* greeting"));
  EXPECT_TRUE(has(x.logged(), "* closed"));
  EXPECT_EQ(x.captured(), "");

  // Silence: given up after about 1.5 s.
  lines::Install::Caller quiet;
  in.start_caller("\\PIPE\\NODE1", "none", quiet);
  EXPECT_EQ(quiet.proc.wait(20000), 0) << quiet.logged();
  EXPECT_TRUE(has(quiet.logged(), "* greeting"));
  EXPECT_EQ(quiet.captured(), "");

  // And the node still serves: 'F' this time.
  lines::Install::Caller f;
  in.start_caller("\\PIPE\\NODE1", "F", f, kExpectConnect);
  ASSERT_TRUE(wait_until([&] { return has(f.captured(), "Connected at 19200 baud\r\n"); }, 20000)) << f.logged();
  EXPECT_EQ(in.image(1)->CLIENT_KIND, 'F');
  EXPECT_TRUE(in.tarn_running());
}

TEST(PipeLines, CallersWhoComeWhileTheNodeIsBusyWaitAndAreGreetedInTurn) {
  lines::Install in;
  ASSERT_TRUE(in.make_node(1, false, pipe_node(1)));
  in.make_stub_session(2);
  ASSERT_TRUE(in.start_tarn());
  const std::string socket = in.run + "/pipe/node1";
  ASSERT_TRUE(wait_until([&] { return fs::exists(socket); }, 10000));
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::thread watch([&] {
    while (!done) {
      if (!fs::exists(socket)) ++missing;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  lines::Install::Caller first, second, third;
  in.start_caller("\\PIPE\\NODE1", "F", first, kExpectConnect);
  ASSERT_TRUE(wait_until([&] { return has(first.captured(), "Connected at 19200 baud\r\n"); }, 20000))
      << first.logged();
  // Both come while the node is in a call: they wait, and each is greeted
  // and served once the node is free again.
  in.start_caller("\\PIPE\\NODE1", "F", second, kExpectConnect);
  in.start_caller("\\PIPE\\NODE1", "H", third, kExpectConnect);
  for (auto* c : {&second, &third}) {
    EXPECT_TRUE(wait_until([&] { return has(c->captured(), "Connected at 19200 baud\r\n"); }, 30000))
        << c->logged();
    EXPECT_TRUE(has(c->logged(), "* greeting")) << c->logged();
  }
  EXPECT_EQ(first.proc.wait(20000), 0) << first.logged();
  done = true;
  watch.join();
  EXPECT_EQ(missing, 0) << "the pipe's name stays while the node is active";
  EXPECT_TRUE(in.tarn_running());
}

TEST(PipeLines, SilentCallersHoldUpNoOtherNode) {
  lines::Install in;
  for (int n = 1; n <= 5; ++n) ASSERT_TRUE(in.make_node(n, false, pipe_node(n))) << n;
  in.make_stub_session(1);
  ASSERT_TRUE(in.start_tarn());
  std::atomic<bool> stop{false};
  std::vector<std::thread> silent;
  for (int n = 1; n <= 4; ++n)
    silent.emplace_back(silent_caller, "\\PIPE\\NODE" + std::to_string(n), std::cref(stop));
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // Node 5's caller is greeted within a round of the loop each time,
  // however long the four others wait for their callers' answers.
  std::vector<long> took;
  for (int call = 0; call < 4; ++call) {
    platform::PipeConnection c;
    took.push_back(greeting_after("\\PIPE\\NODE5", c, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 200 * call));
  }
  stop = true;
  for (auto& t : silent) t.join();
  for (long ms : took) {
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, kRoundMs + kSlackMs);
  }
  std::string all;
  for (long ms : took) all += std::to_string(ms) + " ";
  RecordProperty("greeting_ms", all);
  std::printf("node 5 greeted after (ms): %s\n", all.c_str());
  EXPECT_TRUE(in.tarn_running());
}

// A caller who hangs up at his session's last words and calls again at
// once is greeted within one round of the loop: the node ends the call as
// soon as the session has ended, and greets him once the pipe is re-armed,
// not a round later.
TEST(PipeLines, ACallerWhoRedialsAtOnceIsGreetedWithinARound) {
  lines::Install in;
  ASSERT_TRUE(in.make_node(1, false, pipe_node(1)));
  // The session says BYE on its line and ends a little later.
  const std::string stub = in.work + "/stub/vsession";
  fs::create_directories(in.work + "/stub");
  {
    std::ofstream f(stub);
    f << "#!/bin/bash\n"
         "for f in /proc/$$/fd/*; do n=${f##*/}\n"
         "  if [ \"$n\" -gt 2 ] && [[ $(readlink \"$f\") == socket:* ]]; then printf BYE >&\"$n\"; fi\n"
         "done\n"
         "sleep 0.3\n";
  }
  fs::permissions(stub, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(in.start_tarn());
  std::vector<long> took;
  platform::PipeConnection c;
  ASSERT_GE(greeting_after("\\PIPE\\NODE1", c, 20000), 0);
  for (int call = 0; call < 4; ++call) {
    ASSERT_EQ(c.write("F"), platform::NO_ERROR);
    std::string seen;
    char buf[256];
    const long until = platform::monotonic_ms() + 20000;
    while (seen.find("BYE") == std::string::npos && platform::monotonic_ms() < until) {
      std::size_t got = 0;
      if (c.wait_input(50) && (c.read(buf, sizeof buf, got) != platform::NO_ERROR || got == 0)) break;
      seen.append(buf, got);
    }
    ASSERT_NE(seen.find("BYE"), std::string::npos) << seen;
    (void)c.close();  // the caller hangs up and calls again
    took.push_back(greeting_after("\\PIPE\\NODE1", c, 20000));
  }
  std::string all;
  for (long ms : took) all += std::to_string(ms) + " ";
  RecordProperty("greeting_ms", all);
  for (long ms : took) {
    EXPECT_GE(ms, 0) << all;
    EXPECT_LE(ms, kRoundMs + kSlackMs) << all;
  }
  EXPECT_TRUE(in.tarn_running());
}

TEST(PipeLines, SixteenLinesAndTheConsoleAtOnce) {
  lines::Install in;
  // Nodes 1-12 pipes, 13-16 modems on the emulator; 17 the console.
  for (int n = 1; n <= 12; ++n) ASSERT_TRUE(in.make_node(n, false, pipe_node(n))) << n;
  lines::Install::Modem modems[4];
  for (int k = 0; k < 4; ++k) {
    int n = 13 + k;
    ASSERT_TRUE(in.make_node(n, true,
                             {{"DEVICENAME", "modem" + std::to_string(n)}, {"PROGRAM_DIR", "C:\\stub"},
                              {"ESC_GRDTIME", "300"}, {"DELAY1", "10"}, {"DELAY2", "10"}, {"DELAY3", "10"},
                              {"STARTUP3", "ATS0=1"}, {"REINIT", "ATS0=1"}}))
        << n;
    in.start_modem(n, modems[k], "CONNECT 2400");
  }
  in.make_stub_session(20);
  ASSERT_TRUE(in.start_tarn());
  for (auto& m : modems)
    ASSERT_TRUE(wait_until([&] { return m.commands().size() >= 7; }, 30000)) << m.logged();
  std::this_thread::sleep_for(std::chrono::seconds(2));

  std::vector<std::unique_ptr<lines::Install::Caller>> callers;
  for (int n = 1; n <= 12; ++n) {
    callers.push_back(std::make_unique<lines::Install::Caller>());
    in.start_caller("\\PIPE\\NODE" + std::to_string(n), n % 2 ? "F" : "H", *callers.back(), kExpectConnect);
  }
  for (auto& m : modems) m.control_line("ring 1");
  for (int n = 1; n <= 12; ++n)
    EXPECT_TRUE(wait_until([&] { return has(callers[n - 1]->captured(), "Connected at 19200 baud\r\n"); }, 40000))
        << "node " << n << ": " << callers[n - 1]->logged();
  for (auto& m : modems)
    EXPECT_TRUE(wait_until([&] { return has(m.captured(), "Connected at 2400 baud\r\n"); }, 40000)) << m.logged();

  // Every image tells who is on, for every node.
  node_config* one = in.image(1);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(wait_until(
      [&] { return config_text(one->WHO_LINE2[12]) == std::string_view("       2400 Baud"); }, 10000))
      << config_text(one->WHO_LINE2[12]);
  EXPECT_EQ(config_text(one->WHO_LINE1[16]), "Node17: [CONSOLE] AVAILABLE");

  // A chat line of node 3 reaches the other nodes' images and is logged once.
  set_config_text(in.image(3)->CHAT_LINE[2], "hello from three");
  EXPECT_TRUE(wait_until([&] { return config_text(in.image(5)->CHAT_LINE[2]) == "hello from three"; }, 10000));
  EXPECT_TRUE(wait_until([&] { return config_text(in.image(14)->CHAT_LINE[2]) == "hello from three"; }, 10000));
  std::string log = linetest::read_file(in.work + "/data/logs/grpchat.log");
  std::size_t first = log.find("hello from three");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("hello from three", first + 1), std::string::npos) << log;
  EXPECT_TRUE(in.tarn_running());
}

}  // namespace
