#pragma once
// What the file tests over the modem emulator share: the caller's end of
// the emulator as a socket, read by the dialogue until a transfer program
// takes it over, and the demo's serial node answering him.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/node_config.h"
#include "platform/process.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

namespace demo {

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct Line {
  int fd = -1;
  std::string seen;
  std::size_t pos = 0;
  bool see(const std::string& text, int ms = 20000, bool report = true) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::size_t at = seen.find(text, pos);
      if (at != std::string::npos) {
        pos = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        if (report) ADD_FAILURE() << "never saw \"" << text << "\" in\n" << seen.substr(seen.size() > 1500 ? seen.size() - 1500 : 0);
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, int(std::min<long>(left.count(), 200))) > 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) seen.append(buf, std::size_t(n));
      }
    }
  }
  bool type(const std::string& keys) { return ::write(fd, keys.data(), keys.size()) == ssize_t(keys.size()); }
  bool step(const std::string& prompt, const std::string& keys, int ms = 20000) {
    return see(prompt, ms) && type(keys);
  }
};

struct ModemFileCall : ModemCall {
  pid_t emulator = -1;
  Line line;
  fs::path inbox;  // where the caller's transfer program runs
  ~ModemFileCall() override {
    if (emulator > 0) {
      (void)platform::kill_process_tree(emulator, true);
      int code = 0;
      (void)platform::wait_process(emulator, 5000, code);
    }
    if (line.fd >= 0) ::close(line.fd);
  }
  // The serial node answering, the emulator's caller on a socket, logged
  // on as user 1 and at the file menu.
  void start_node() {
    ASSERT_NO_FATAL_FAILURE(serial_node(300));
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    platform::ProcessOptions o;
    o.inherit_as(sv[1], 0).inherit_as(sv[1], 1);
    o.new_group = true;
    o.die_with_parent = true;
    ASSERT_EQ(platform::run_async({bin("modem_emulator"), "--link", link.string(), "--control", control.string(),
                                   "--log", log.string(), "--connect", "CONNECT 38400"},
                                  o, emulator),
              platform::NO_ERROR);
    ::close(sv[1]);
    line.fd = sv[0];
    ASSERT_NO_FATAL_FAILURE(tarn_waits_for_calls());
    ASSERT_NO_FATAL_FAILURE(tell_modem("ring"));
    ASSERT_NO_FATAL_FAILURE(log_on(line, "/1", "pw"));
    ASSERT_TRUE(line.step("Main Menu (", "f\r"));
  }
  // A transfer program on the caller's line, in INBOX; killed once
  // KILL_WHEN holds when it is given (a failure too when MUST_COME and it
  // never does).  Its exit code.
  int run_on_line(const std::vector<std::string>& argv, const std::function<bool()>& kill_when, bool must_come) {
    platform::ProcessOptions o;
    o.inherit_std = false;
    o.inherit_as(line.fd, 0).inherit_as(line.fd, 1);
    int err = ::open((d.work / "rz.err").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    o.inherit_as(err, 2);
    o.cwd = inbox.string();
    o.new_group = true;
    o.die_with_parent = true;
    pid_t pid = -1;
    EXPECT_EQ(platform::run_async(argv, o, pid), platform::NO_ERROR);
    ::close(err);
    int code = -1;
    if (kill_when) {
      const bool came = wait_until(kill_when, 60000);
      if (must_come) {
        EXPECT_TRUE(came);
      }
      ::kill(pid, SIGKILL);
    }
    if (platform::wait_process(pid, 120000, code) != platform::NO_ERROR) {
      (void)platform::kill_process_tree(pid, true);
      (void)platform::wait_process(pid, 5000, code);
    }
    if (code != 0 && !kill_when) ADD_FAILURE() << argv[0] << ": " << slurp(d.work / "rz.err") << "\n" << dump();
    return code;
  }
};

}  // namespace demo
