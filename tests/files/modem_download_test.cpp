// Downloads over the demo's serial node through the modem emulator, with
// lrzsz on the caller's side: the session runs zsend on the caller's line,
// the files arrive whole, exactly the delivered ones are booked, and the
// line's settings are as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/process.h"
#include "tests/files/modem_file_call.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
  r.XFERTYPE = 'N';
  r.PERIOD_DL = 100;
  r.PERIOD_K_DL = 100000;
}

struct ModemDownload : ModemFileCall {
  fs::path general;
  void SetUp() override {
    ModemFileCall::SetUp();
    general = d.work / "files" / "general";
    inbox = d.work / "inbox";
    fs::create_directories(general);
    fs::create_directories(inbox);
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
  }
  // Base 0's records in area A (FREE areas as given), random bytes each.
  void catalogue(const std::vector<std::pair<std::string, std::size_t>>& list) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    std::mt19937 rng(11);
    for (auto& [name, size] : list) {
      file_rec r{};
      r.AREA = 'A';
      set_field_text(r.NAME, name);
      set_field_text(r.DATE, "12/01/2026");
      r.SIZE = static_cast<std::uint32_t>(size);
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(r, n), 0);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      std::ofstream(general / name, std::ios::binary) << bytes;
    }
  }
  file_rec record(std::uint32_t n) {
    RecordFile<file_rec> db;
    file_rec r{};
    EXPECT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    EXPECT_EQ(db.read(n, r), 0);
    return r;
  }
  // A receiver on the caller's line, in INBOX; KILL_AT: killed once that
  // many files have appeared there.  Its exit code.
  int receive(const std::vector<std::string>& argv, std::size_t kill_at = 0) {
    std::function<bool()> enough;
    if (kill_at) enough = [&] { return std::size_t(std::distance(fs::directory_iterator(inbox), {})) >= kill_at; };
    return run_on_line(argv, enough, false);
  }
  void queue(const std::string& proto, const std::vector<std::string>& names) {
    ASSERT_TRUE(line.step("File Menu (", "d\r"));
    ASSERT_TRUE(line.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", proto + "\r"));
    if (proto == "z" || proto == "y") {
      for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(line.step(str_printf("Filename (or #nnnn) #%zu to download? (blank quits) => ", i + 1),
                              names[i] + "\r"));
      ASSERT_TRUE(line.step(str_printf("#%zu to download? (blank quits) => ", names.size() + 1), "\r"));
    } else {
      ASSERT_TRUE(line.step("Filename (or #nnnn) to download? (blank quits) => ", names[0] + "\r"));
    }
    ASSERT_TRUE(line.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
    ASSERT_TRUE(line.see("Press Ctrl-X several times to abort transfer"));
    // The receiver starts after the title line, as a caller's program would.
    ASSERT_TRUE(line.see(proto == "z" || proto == "y" ? "files queued)\r\n" : ".BIN\r\n"));
  }
};

TEST_F(ModemDownload, ZmodemAndYmodemBatchesArriveWholeAndAreBooked) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"ONE.BIN", 3000}, {"TWO.BIN", 70000}, {"THREE.BIN", 1}, {"FOUR.BIN", 5000}}));
  ASSERT_NO_FATAL_FAILURE(start_node());
  node_config* c = d.image(NODE2);
  ASSERT_NE(c, nullptr);
  ASSERT_NO_FATAL_FAILURE(queue("z", {"one.bin", "two.bin", "three.bin"}));
  EXPECT_EQ(receive({"rz", "-b"}), 0);
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  for (const char* n : {"ONE.BIN", "TWO.BIN", "THREE.BIN"}) EXPECT_EQ(slurp(inbox / n), slurp(general / n)) << n;
  for (std::uint32_t i : {0u, 1u, 2u}) EXPECT_EQ(+record(i).DL, 1u) << i;
  EXPECT_EQ(+record(3).DL, 0u);

  fs::remove_all(inbox);
  fs::create_directories(inbox);
  ASSERT_NO_FATAL_FAILURE(queue("y", {"four.bin", "one.bin"}));
  EXPECT_EQ(receive({"rb", "-b"}), 0);
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(inbox / "FOUR.BIN"), slurp(general / "FOUR.BIN"));
  EXPECT_EQ(+record(3).DL, 1u);
  EXPECT_EQ(+record(0).DL, 2u);

  ASSERT_TRUE(line.step("File Menu (", "g\r"));
  ASSERT_TRUE(line.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(line.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  ASSERT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 20000)) << dump();
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 5);
  ASSERT_FALSE(d.usage().empty());
  EXPECT_EQ(d.usage().back().FILES_DL, 5);
}

// The line's settings as the session's end of the emulator has them.
termios settings_of(const fs::path& line) {
  termios t{};
  const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << line;
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  if (fd >= 0) ::close(fd);
  return t;
}

void expect_same(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
  EXPECT_EQ(::cfgetispeed(&a), ::cfgetispeed(&b));
  EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
}

// XMODEM-CRC to rx; the line's settings are as before the transfer.
TEST_F(ModemDownload, XmodemCrcToRx) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"TWO.BIN", 70000}}));
  ASSERT_NO_FATAL_FAILURE(start_node());
  const termios before = settings_of(link);
  ASSERT_NO_FATAL_FAILURE(queue("c", {"two.bin"}));
  EXPECT_EQ(receive({"rx", "-c", "two.x"}), 0);
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  ASSERT_TRUE(line.see("File Menu ("));
  expect_same(settings_of(link), before);
  // XMODEM pads the last block.
  std::string got = slurp(inbox / "two.x"), want = slurp(general / "TWO.BIN");
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(got.substr(0, want.size()), want);
  EXPECT_EQ(+record(0).DL, 1u);
}

// The auto-logoff after a download on the modem line counts down; ENTER
// from the line keeps the caller on (the key was taken and dropped by the
// output's look for flow control), and the next time the count ends the
// call.  Each file is booked.
TEST_F(ModemDownload, TheAutoLogoffAfterADownloadStopsForAKeyOrEndsTheCall) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"ONE.BIN", 3000}}));
  ASSERT_NO_FATAL_FAILURE(start_node());
  for (bool stay : {true, false}) {
    SCOPED_TRACE(stay ? "ENTER" : "no key");
    fs::remove_all(inbox);
    fs::create_directories(inbox);
    // After ENTER the caller is back at the menu before the count is out.
    ASSERT_TRUE(line.step("File Menu (", "d\r", 8000));
    EXPECT_EQ(line.seen.find("01\b\b00"), std::string::npos) << "the count went on";
    ASSERT_TRUE(line.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "c\r"));
    ASSERT_TRUE(line.step("Filename (or #nnnn) to download? (blank quits) => ", "one.bin\r"));
    ASSERT_TRUE(line.step("Auto Logoff after transfer? (Y/N) => ", "y\r"));
    ASSERT_TRUE(line.see(".BIN\r\n"));
    EXPECT_EQ(receive({"rx", "-c", "one.x"}), 0);
    ASSERT_TRUE(line.see("Automatic logoff started - press ENTER to remain online, ESC to logoff now"));
    ASSERT_TRUE(line.see("Seconds to autologoff: 10\b\b09"));
    if (stay) {
      ASSERT_TRUE(line.type("\r"));
      continue;
    }
    ASSERT_TRUE(line.see("01\b\b00", 20000));
    ASSERT_TRUE(line.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
    ASSERT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 20000)) << dump();
  }
  EXPECT_EQ(+record(0).DL, 2u);
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 2);
}

TEST_F(ModemDownload, AReceiverKilledAfterTheSecondFileBooksExactlyTwo) {
  ASSERT_NO_FATAL_FAILURE(
      catalogue({{"ONE.BIN", 2000}, {"TWO.BIN", 2000}, {"THREE.BIN", 4000000}}));
  ASSERT_NO_FATAL_FAILURE(start_node());
  ASSERT_NO_FATAL_FAILURE(queue("z", {"one.bin", "two.bin", "three.bin"}));
  (void)receive({"rz", "-b"}, 3);
  ASSERT_TRUE(line.step("Press ENTER", "\r", 120000));
  EXPECT_EQ(+record(0).DL, 1u);
  EXPECT_EQ(+record(1).DL, 1u);
  EXPECT_EQ(+record(2).DL, 0u);
  ASSERT_TRUE(line.step("File Menu (", "g\r"));
  ASSERT_TRUE(line.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(line.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  ASSERT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 20000)) << dump();
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 2);
}

// A caller's rz that is gone once it has taken the file, before it answers
// zsend's closing ZFIN (stopped, or its answer lost on the line): the
// download is booked and the session is back for the caller's ENTER within
// a few seconds, not after zsend's header waits.
TEST_F(ModemDownload, EnterAfterADownloadWhoseReceiverLeftBeforeItsLastAnswerIsTakenAtOnce) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"ONE.BIN", 3000}}));
  ASSERT_NO_FATAL_FAILURE(start_node());
  ASSERT_NO_FATAL_FAILURE(queue("z", {"one.bin"}));
  // rz behind a relay that stops at zsend's ZFIN and stops rz there.
  int to_rz[2], from_rz[2];
  ASSERT_EQ(::pipe2(to_rz, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_rz, O_CLOEXEC), 0);
  platform::ProcessOptions o;
  o.inherit_std = false;
  int err = ::open((d.work / "rz.err").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  o.inherit_as(to_rz[0], 0).inherit_as(from_rz[1], 1).inherit_as(err, 2);
  o.cwd = inbox.string();
  o.new_group = true;
  o.die_with_parent = true;
  pid_t rz = -1;
  ASSERT_EQ(platform::run_async({"rz", "-b"}, o, rz), platform::NO_ERROR);
  ::close(to_rz[0]);
  ::close(from_rz[1]);
  ::close(err);
  const std::string zfin("*\x18" "A\x08\0\0\0\0", 8);
  std::string window;
  bool fin = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fin && std::chrono::steady_clock::now() < until) {
    pollfd p[2] = {{line.fd, POLLIN, 0}, {from_rz[0], POLLIN, 0}};
    if (::poll(p, 2, 200) <= 0) continue;
    char buf[4096];
    if (p[0].revents & POLLIN) {
      ssize_t n = ::read(line.fd, buf, sizeof buf);
      if (n <= 0) break;
      window.append(buf, std::size_t(n));
      std::size_t at = window.find(zfin);
      if (at != std::string::npos) {
        fin = true;
        line.pos = line.seen.size();
        line.seen.append(window.substr(at + zfin.size()));
      } else {
        if (::write(to_rz[1], buf, std::size_t(n)) != n) break;
        if (window.size() > 64) window.erase(0, window.size() - 64);
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::read(from_rz[0], buf, sizeof buf);
      if (n > 0 && !line.type(std::string(buf, std::size_t(n)))) break;
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  ::kill(rz, SIGKILL);
  int code = 0;
  (void)platform::wait_process(rz, 5000, code);
  ::close(to_rz[1]);
  ::close(from_rz[0]);
  ASSERT_TRUE(fin) << dump();
  ASSERT_TRUE(line.step("Press ENTER", "\r", 30000));
  ASSERT_TRUE(line.see("File Menu (", 30000));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(s, 6.0);
  EXPECT_EQ(slurp(inbox / "ONE.BIN"), slurp(general / "ONE.BIN"));
  EXPECT_EQ(+record(0).DL, 1u);
  ASSERT_TRUE(line.type("g\r"));
  ASSERT_TRUE(line.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(line.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  ASSERT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 20000)) << dump();
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 1);
}

}  // namespace
