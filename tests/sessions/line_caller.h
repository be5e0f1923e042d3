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

}  // namespace demo
