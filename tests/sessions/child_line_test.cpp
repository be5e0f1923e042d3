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
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

// The modem emulator with its caller's side on two pipes of the test.
struct ChildOnTheLine : ModemCall {
  platform::File to_modem, from_modem;
  pid_t emulator = 0;
  std::string seen;

  void TearDown() override {
    ::unsetenv("TESTBED_MENU");
    ::unsetenv("TESTBED_CHILD_SPEC");
    ::unsetenv("TESTBED_USER_ID");
    (void)d.stop_tarn();
    if (emulator > 0) {
      int code = 0;
      (void)platform::kill_process(emulator);
      (void)platform::wait_process(emulator, 5000, code);
    }
  }
  void start_emulator() {
    d.edit_node(1, [](node_config& c) { c.ACTIVE = 'n'; });
    d.edit_node(2, [&](node_config& c) {
      c.ACTIVE = 'y';
      set_config_text(c.DEVICENAME, "modem2");
      set_config_text(c.STARTUP3, "ATS0=1");
      set_config_text(c.REINIT, "ATS0=1");
      c.ANSWERTYPE = 'a';
      c.LOWEST_BAUD = 300;
    });
    ASSERT_TRUE(d.ok()) << d.error();
    platform::File in_read, out_write;
    ASSERT_EQ(platform::os_make_pipe(in_read, to_modem), platform::NO_ERROR);
    ASSERT_EQ(platform::os_make_pipe(from_modem, out_write), platform::NO_ERROR);
    platform::ProcessOptions how;
    how.inherit_as(in_read.fd(), 0).inherit_as(out_write.fd(), 1);
    how.die_with_parent = true;
    ASSERT_EQ(platform::run_async({bin("modem_emulator"), "--link", link.string(), "--control", control.string(),
                                   "--log", log.string(), "--connect", "CONNECT 19200"},
                                  how, emulator),
              platform::NO_ERROR);
    ASSERT_TRUE(wait_until([&] { return fs::exists(link) && fs::exists(control); }, 10000));
    ASSERT_TRUE(d.start_tarn());
    ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1"); }, 20000)) << dump();
    ASSERT_TRUE(screen_shows(d.tarn, "PORT - WAITING FOR CALLS", 20000)) << dump();
  }
  // What the session sent the caller, until TEXT shows.
  bool caller_sees(const std::string& text, int ms) {
    return wait_until([&] {
      char buf[512];
      std::size_t n = 0;
      while (platform::os_wait_readable(from_modem.fd(), 0) &&
             platform::os_read(from_modem.fd(), buf, sizeof buf, n) == platform::NO_ERROR && n > 0)
        seen.append(buf, n);
      return seen.find(text) != std::string::npos;
    }, ms);
  }
  void caller_types(const std::string& keys) {
    std::size_t n = 0;
    ASSERT_EQ(platform::os_write(to_modem.fd(), keys.data(), keys.size(), n), platform::NO_ERROR);
  }
};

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
