// zsend as a program: its command line, log, carrier watch and signals.
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/test_support.h"
#include "platform/version.h"
#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

// The code starts at -1, which no finished process can report, so a run that stored no exit code
// cannot pass for the expected 1.
struct Ran {
  int code = -1;
  std::string err;
};

// Runs zsend alone, without a session or a line: standard input and output are /dev/null and
// standard error goes to a file in DIR. A file needs no reader while the program runs, so it can
// be read in one go after run_wait returns.
Ran run_plain(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {build_program("zsend")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err_path = dir + "/plain.err";
  platform::ProcessOptions o;
  o.inherit_std = false;
  // O_TRUNC matters because one test calls this several times with the same DIR: the text of an
  // earlier, longer run must not trail the new one.
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  o.inherit_as(null_fd, 0).inherit_as(null_fd, 1).inherit_as(err_fd, 2);
  Ran r;
  (void)platform::run_wait(argv, o, r.code);
  ::close(err_fd);
  ::close(null_fd);
  std::ifstream in(err_path);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

TEST(ZsendProgram, WrongUseShowsTheBannerNamingTheHost) {
  Dirs d;
  // The host's name is asked for at run time, so the expected banner fits whatever system runs the
  // test.
  const std::string banner = "ZSEND v1.0 for VORLAN " + platform::os_version().name + " BBS\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is compared together with the banner as the whole of standard error, so any extra
  // output fails the case too.
  const Case cases[] = {
      {{}, "argc < 2\n"},
      {{"-Q", "x"}, "unrecognized option\n"},
      {{"-b"}, "the number of arguments is incorrect\n"},
      {{"-C"}, "-C parameter is invalid\n"},
      {{"-c", "cmd", "extra"}, "-c parameter is invalid\n"},
  };
  for (const Case& c : cases) {
    Ran r = run_plain(c.args, d.rt.path);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message + banner);
    EXPECT_EQ(r.err.find("OS/2"), std::string::npos);
  }
  // These arguments are well formed, so the run gets as far as looking up the segment; only that
  // part of the message is checked.
  Ran r = run_plain({"-b", "-@nosuch", "dummynam."}, d.rt.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Error getting shared segment \"nosuch\""), std::string::npos);
}

TEST(ZsendProgram, VerboseLogIsPrivateInTheRuntimeDirectoryAndNeverThroughALink) {
  Dirs d;
  write_random(d.send + "/v", 5000, 1);
  Transfer t;
  t.files = {d.send + "/v"};
  t.args = {"-v", "-b", "-@" + zstruct_name(7), "dummynam."};
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0);
  std::string log = platform::runtime_dir() + "/zsendlog";
  struct stat st {};
  // lstat looks at the name itself: if the log were a link, its target's mode and size could not
  // answer in its place.
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GT(st.st_size, 0);
  // Another program may have left a file of this name in /tmp, so only one written in the last 30
  // seconds counts. The existence check must come first, as last_write_time throws for a missing
  // file.
  EXPECT_FALSE(std::filesystem::exists("/tmp/zsendlog") &&
               std::filesystem::last_write_time("/tmp/zsendlog") >
                   std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));

  // The first run's log has to go, since symlink fails on a name that exists.
  std::filesystem::remove(log);
  std::string victim = d.rt / "victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
  o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 128);
  EXPECT_NE(o.out.find("Can't open log file"), std::string::npos);
  // Four bytes are the "keep" written above: the log was neither appended to the link's target nor
  // allowed to truncate it.
  EXPECT_EQ(std::filesystem::file_size(victim), 4u);
}

// A receiver that answers the remote command by asking to send: nothing
// is run on this side, and the exchange is bounded.
TEST(ZsendProgram, CommandModeRunsNothingLocally) {
  Dirs d;
  std::string bin = d.rt / "bin";
  std::filesystem::create_directories(bin);
  std::string marker = d.rt / "ran";
  for (const char* name : {"rz", "sh"}) {
    std::ofstream s(bin + "/" + name);
    s << "#!/bin/sh\ntouch " << marker << "\n";
  }
  // Without the execute permission the scripts could not run, and the missing marker would prove
  // nothing.
  for (const char* name : {"rz", "sh"}) std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
  Transfer t;
  t.args = {"-@" + zstruct_name(7), "-c", "ls"};
  // The scripts' directory comes first in PATH, and the usual ones stay so that the scripts can
  // find touch.
  t.env = {"PATH=" + bin + ":/usr/bin:/bin", "TARN_SHELL=" + bin + "/sh"};
  int commands = 0;
  t.peer = [&](int fd) {
    ZPeer z(fd);
    if (z.read_header().type != 0) return 1;
    const unsigned char rinit[4] = {0, 0, 0, 3};
    z.send_hex(1, rinit);
    for (;;) {
      ZPeer::Hdr h = z.read_header(3000);
      // Type -2 is the normal way out of this loop; other types that are not a command are passed
      // over and the next header is awaited.
      if (h.type == -2) return 0;
      if (h.type != 18) continue;  // ZCOMMAND
      (void)z.read_subpacket();
      ++commands;
      // Answering with a request to send, not with a completion, leaves the command unanswered, so
      // the sender offers it again.
      z.send_pos(0, 0);  // ZRQINIT
    }
  };
  t.relay.record = true;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 128);
  // Two or more show that the sender did repeat the command; the upper bound shows that it gives
  // up instead of going round for ever.
  EXPECT_GE(commands, 2);
  EXPECT_LE(commands, 12);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(holds(o.sent, kCancel));
}

TEST(ZsendProgram, CarrierLossEndsTheTransferWithinThreeSeconds) {
  Dirs d;
  write_random(d.send + "/big", 5u << 20, 4);
  Transfer t;
  t.files = {d.send + "/big"};
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  // The line drops after 1 MiB of a 5 MiB file, well inside the data.
  t.relay.hang_up_after = 1u << 20;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 1) << o.err.substr(o.err.size() > 400 ? o.err.size() - 400 : 0);
  EXPECT_NE(o.err.find("\r\n\a Dropped Carrier!\r\n"), std::string::npos);
  EXPECT_NE(o.err.find("DCD monitoring is ON"), std::string::npos);
  // The lower bound is needed because a negative time would satisfy the three-second limit by
  // itself.
  EXPECT_GE(o.after_hang_up, 0);
  EXPECT_LT(o.after_hang_up, 3.0);
  EXPECT_EQ(+o.seg.file_count, 0);
}

TEST(ZsendProgram, CarrierWatchSwitch) {
  struct Case {
    const char* value;
    bool on;
  };
  // "off" and "No" switch the watch off; a word with no such meaning, like "maybe", leaves it on.
  for (const Case& c : {Case{"off", false}, Case{"No", false}, Case{"maybe", true}, Case{"1", true}}) {
    Dirs d;
    write_random(d.send + "/s", 2u << 20, 4);
    Transfer t;
    t.files = {d.send + "/s"};
    t.receiver = {"rz"};
    t.recv_dir = d.recv;
    t.env = {std::string("DCDXFR=") + c.value};
    // Stays -1 if the probe never runs, which matches neither expected count.
    int threads = -1;
    t.relay.probe_after = 1u << 20;
    // Linux lists one directory per thread under /proc/<pid>/task, so counting the entries at
    // mid-transfer shows whether the watch has a thread of its own.
    t.relay.probe = [&](pid_t pid) {
      threads = 0;
      for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        (void)e;
        ++threads;
      }
    };
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 0) << c.value;
    EXPECT_NE(o.err.find(c.on ? "\r\n DCD monitoring is ON\r\n" : "\r\n DCD monitoring is OFF\r\n"),
              std::string::npos)
        << c.value;
    EXPECT_EQ(threads, c.on ? 2 : 1) << c.value;
  }
}

// A nonzero exit is 128 plus the signal's number, as for SIGTERM: 128 + 15 = 143. An exit of 0
// means that the transfer must survive the signal and complete.
struct SigCase {
  const char* name;
  char proto;
  std::vector<std::string> receiver;
  int sig;
  int exit;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SigCase& c, std::ostream* os) { *os << c.name; }

class ZsendSignals : public ::testing::TestWithParam<SigCase> {};

TEST_P(ZsendSignals, CancelAndEnd) {
  const SigCase& c = GetParam();
  Dirs d;
  write_random(d.send + "/big.bin", 5u << 20, 8);
  Transfer t;
  t.proto = c.proto;
  t.files = {d.send + "/big.bin"};
  t.receiver = c.receiver;
  t.recv_dir = d.recv;
  // About 300000 bytes into a 5 MiB file, so the signal arrives while data are still flowing.
  t.relay.signal_after = 300000;
  t.relay.signal = c.sig;
  t.relay.record = true;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, c.exit);
  EXPECT_NE(o.receiver_exit, -1) << "the receiver must end too";
  if (c.exit != 0) {
    EXPECT_TRUE(holds(o.sent, kCancel));
    EXPECT_NE(o.err.find("zsend: caught signal " + std::to_string(c.sig) + "; exiting\n"),
              std::string::npos);
    EXPECT_EQ(+o.seg.file_count, 0);
  } else {
    EXPECT_EQ(+o.seg.file_count, 1);
    EXPECT_TRUE(same_file(d.send + "/big.bin", d.recv + "/big.bin"));
  }
}

// The last argument names each test after its case; GoogleTest accepts only letters, digits and
// underscores there, so the names have no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ZsendSignals,
    ::testing::Values(SigCase{"InterruptYmodem", 'Y', {"rb"}, SIGINT, 130},
                      SigCase{"InterruptXmodem", 'C', {"rx", "-c", "big.bin"}, SIGINT, 130},
                      SigCase{"HangUpSignalYmodem", 'Y', {"rb"}, SIGHUP, 129},
                      SigCase{"TerminateZmodem", 'Z', {"rz"}, SIGTERM, 143},
                      // ZMODEM: an interrupt only makes the sender resynchronise.
                      SigCase{"InterruptZmodemResynchronises", 'Z', {"rz"}, SIGINT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xfer_test
