#pragma once
// A caller on the demo's serial node whose side of the modem emulator is
// two pipes of the test: what the session sends is read as it comes, keys
// are written, and a program such as rz can be run on the pipes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"

namespace demo {

// The modem emulator with its caller's side on two pipes of the test.
struct ChildOnTheLine : ModemCall {
  platform::File to_modem, from_modem;
  pid_t emulator = 0;
  std::string seen;

  void TearDown() override {
    ::unsetenv("TESTBED_MENU");
    ::unsetenv("TESTBED_CHILD_SPEC");
    ::unsetenv("TESTBED_FILE");
    ::unsetenv("TESTBED_USER_ID");
    (void)d.stop_tarn();
    if (emulator > 0) {
      int code = 0;
      (void)platform::kill_process(emulator);
      (void)platform::wait_process(emulator, 5000, code);
    }
  }
  void start_emulator() {
    ASSERT_NO_FATAL_FAILURE(serial_node(300));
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
    ASSERT_NO_FATAL_FAILURE(tarn_waits_for_calls());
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

}  // namespace demo
