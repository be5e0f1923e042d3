// A program that talks to the caller's line itself: lrzsz's sz run for a
// caller on the serial node sends a file to the caller's rz, at the far
// end of the modem emulator, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/sessions/line_caller.h"
#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(ChildOnTheLine, SzOnTheCallersLineSendsAFileWholeToTheCallersRz) {
  install_testbed(d);
  std::string payload(300000, '\0');
  std::mt19937 random(7);
  for (char& c : payload) c = static_cast<char>(random());
  const fs::path file = d.work / "payload.bin";
  std::ofstream(file, std::ios::binary) << payload;
  const fs::path spec = d.work / "testbed.child";
  std::ofstream(spec) << "sz\n" << file.string() << "\n128\n";  // the line inherited
  ::setenv("TESTBED_MENU", "child", 1);
  ::setenv("TESTBED_CHILD_SPEC", spec.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(start_emulator());

  ASSERT_NE(call_waiting_at_logon(), nullptr);
  ASSERT_TRUE(caller_sees("Connected at 19200 baud", 20000)) << seen << dump();
  ASSERT_NO_FATAL_FAILURE(caller_types("Somebody\r"));
  ASSERT_TRUE(caller_sees("Press ENTER", 10000)) << seen;
  ASSERT_NO_FATAL_FAILURE(caller_types("\r"));

  const fs::path received = d.work / "received";
  fs::create_directory(received);
  platform::ProcessOptions how;
  how.inherit_as(from_modem.fd(), 0).inherit_as(to_modem.fd(), 1);
  how.cwd = received.string();
  how.die_with_parent = true;
  pid_t rz = 0;
  ASSERT_EQ(platform::run_async({"rz"}, how, rz), platform::NO_ERROR);
  int code = -1;
  ASSERT_EQ(platform::wait_process(rz, 120000, code), platform::NO_ERROR) << dump();
  EXPECT_EQ(code, 0) << dump();
  EXPECT_TRUE(slurp(received / "payload.bin") == payload) << "the file came through changed";
  // sz ended with the transfer.  (What the session writes next may reach
  // rz, which waits a moment for sz's last bytes; rz's own last frames
  // then reach the session's next prompt.)
  EXPECT_TRUE(wait_until([&] { return d.processes("sz").empty(); }, 20000)) << running(d);
}
