// getqil on the pipe node: the session runs it as a child program on the
// caller's pipe, and pipe_caller --send answers the copy prompt with its
// file over the pipe protocol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct PipePacket : ::testing::Test {
  DemoSystem d;
  fs::path mine;
  std::string bytes;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    install_testbed(d);
    ::setenv("TESTBED_USER_ID", "5", 1);
    fs::create_directories(d.work / "work");
    mine = d.work / "reply.qil";
    std::mt19937 random(6);
    for (int i = 0; i < 1500; ++i) bytes += static_cast<char>(random());
    std::ofstream(mine, std::ios::binary) << bytes;
  }
  void TearDown() override {
    ::unsetenv("TESTBED_MENU");
    ::unsetenv("TESTBED_CHILD_SPEC");
    ::unsetenv("TESTBED_USER_ID");
    (void)d.stop_tarn();
  }
  void child(const std::string& args) {
    const fs::path spec = d.work / "testbed.child";
    std::ofstream(spec) << bin("getqil") << "\n" << (d.bbs / "TARNINIT.1").string() << " " << args << "\n128\n";
    ::setenv("TESTBED_MENU", "child", 1);
    ::setenv("TESTBED_CHILD_SPEC", spec.c_str(), 1);
  }
};

TEST_F(PipePacket, TheCallersFileArrivesOverThePipeProtocol) {
  child("5 1 PF x 0");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto call = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(call);
  ASSERT_NO_FATAL_FAILURE(log_on(d, *call));
  ASSERT_EQ(call->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("Copy \"ID5.QIL\" from [d:][path]filename[.ext] => ", 20000))
      << call->caller.output() << running(d);
  ASSERT_EQ(call->caller.type("reply.qil\r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("TALLY1=0", 30000)) << call->caller.output() << running(d);
  EXPECT_TRUE(slurp(d.work / "work" / "ID5.QIL") == bytes) << "the packet came through changed";
}

TEST_F(PipePacket, AnEmptyAnswerSkipsForAClientThatSendsWhenAsked) {
  child("5 1 PH x 0");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto call = call_pipe_node(d, {"--answer", "H"});
  ASSERT_TRUE(call);
  ASSERT_NO_FATAL_FAILURE(log_on(d, *call));
  ASSERT_EQ(call->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("Copy \"ID5.QIL\" from", 20000)) << call->caller.output() << running(d);
  ASSERT_EQ(call->caller.type("   \r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("Skipped!", 20000)) << call->caller.output();
  ASSERT_TRUE(call->caller.wait_output("TALLY1=1", 20000)) << call->caller.output();
  EXPECT_FALSE(fs::exists(d.work / "work" / "ID5.QIL"));
}

}  // namespace
