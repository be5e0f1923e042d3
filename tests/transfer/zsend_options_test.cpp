// zsend's options end to end: the names it sends (-f, -d), ASCII mode
// (-a), deleting what was sent (-u), standard input as a file ("-") and
// test mode (-T).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::size_t count(const std::string& hay, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(part); at != std::string::npos; at = hay.find(part, at + 1)) ++n;
  return n;
}

// The session's zsend arguments for PROTO with OPTS after its own options.
std::vector<std::string> with(const std::vector<std::string>& opts, char proto = 'Z') {
  std::vector<std::string> s = session_args(proto, zstruct_name(7));
  s.insert(s.end() - 1, opts.begin(), opts.end());
  return s;
}

// The file header as the receiver got it: the name, and what follows it.
struct FileHeader {
  std::string name, info;
};
FileHeader parse(const std::string& h) {
  FileHeader f;
  f.name = h.substr(0, h.find('\0'));
  if (f.name.size() + 1 < h.size()) {
    std::string rest = h.substr(f.name.size() + 1);
    f.info = rest.substr(0, rest.find('\0'));
  }
  return f;
}

TEST(ZsendOptions, SentNameByTheNameOptions) {
  struct Case {
    const char* file;  // under the send directory
    std::vector<std::string> opts;
    const char* sent;  // "@" stands for the send directory
  };
  const Case cases[] = {
      {"dir.x/report.text", {}, "report.text"},
      {"dir.x/report.text", {"-f"}, "@/dir.x/report.text"},
      {"dir.x/report.text", {"-d"}, "@/dir/x/report/text"},
      {"dir.x/abcdefghijkl", {"-d"}, "@/dir/x/abcdefgh.ijkl"},
      {"dir.x/report.abcdefghij", {"-d"}, "@/dir/x/report/abcdefgh.ij"},
      {"back\\slash\\name.txt", {}, "name.txt"},
      {"back\\slash\\name.txt", {"-f"}, "name.txt"},
      {"back\\sl.ash\\name", {"-d"}, "name"},
  };
  for (const Case& c : cases) {
    Dirs d;
    // The slot's path as the system takes it: a backslash separates too.
    std::string slot = d.send + "/" + c.file, path = slot;
    std::replace(path.begin(), path.end(), '\\', '/');
    fs::create_directories(fs::path(path).parent_path());
    write_random(path, 300, 2);
    Transfer t;
    t.files = {slot};
    t.args = with(c.opts);
    ZScriptResult r;
    ZScript s;
    t.peer = [&](int fd) { return zscript_receive(fd, s, r); };
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 0) << c.file << o.err;
    ASSERT_EQ(r.headers.size(), 1u) << c.file;
    std::string want = c.sent;
    if (want[0] == '@') want = d.send + want.substr(1);
    FileHeader h = parse(r.headers[0]);
    EXPECT_EQ(h.name, want) << c.file;
    EXPECT_EQ(h.info.rfind("300 ", 0), 0u) << c.file << ": " << h.info;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], read_bytes(path)) << c.file;
  }
}

// -a: XMODEM and YMODEM turn each LF into CR LF and send no length; with
// a receiver that speaks ZMODEM the data go as they are, with the
// conversion flag for the receiver to act on.
TEST(ZsendOptions, AsciiModeConvertsLineEndsInBlocksOnly) {
  const std::string text = std::string(127, 'x') + "\n" + "two\n\nthree";
  const std::string crlf = std::string(127, 'x') + "\r\n" + "two\r\n\r\nthree";
  struct Case {
    const char* name;
    char proto;
    std::vector<std::string> receiver;
  };
  const Case cases[] = {
      {"YMODEM to rb", 'Y', {"rb"}},
      {"XMODEM-CRC to rx", 'C', {"rx", "-c", "t.txt"}},
      {"XMODEM-1K to rx", '1', {"rx", "t.txt"}},
  };
  for (const Case& c : cases) {
    Dirs d;
    write_bytes(d.send + "/t.txt", bytes(text));
    Transfer t;
    t.proto = c.proto;
    t.files = {d.send + "/t.txt"};
    t.args = with({"-a"}, c.proto);
    t.receiver = c.receiver;
    t.recv_dir = d.recv;
    t.relay.record = true;
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 0) << c.name << o.err;
    EXPECT_EQ(+o.seg.file_count, 1) << c.name;
    // The converted text, then only padding to the block's end.
    std::vector<unsigned char> got = read_bytes(d.recv + "/t.txt");
    ASSERT_GE(got.size(), crlf.size()) << c.name;
    EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<long>(crlf.size())), crlf) << c.name;
    for (std::size_t i = crlf.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0x1A) << c.name << " at " << i;
    std::size_t block = c.proto == 'C' ? 128 : 1024;
    EXPECT_EQ(got.size() % block, 0u) << c.name << " " << got.size();
    if (c.proto == 'Y') {
      // Block 0 carries the name and nothing after it.
      std::string zero = std::string("t.txt") + '\0' + '\0';
      EXPECT_TRUE(holds(o.sent, zero)) << c.name;
    }
  }

  Dirs d;
  write_bytes(d.send + "/t.txt", bytes(text));
  Transfer t;
  t.files = {d.send + "/t.txt"};
  t.args = with({"-a"});
  ZScriptResult r;
  ZScript s;
  t.peer = [&](int fd) { return zscript_receive(fd, s, r); };
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0], bytes(text));
  ASSERT_FALSE(r.events.empty());
  auto zfile = std::find_if(r.events.begin(), r.events.end(),
                            [](const ZEvent& e) { return e.header && e.type == 4; });
  ASSERT_NE(zfile, r.events.end());
  EXPECT_EQ(zfile->pos >> 24, 2u);  // ZF0: text with line conversion
  EXPECT_EQ(parse(r.headers.at(0)).info.rfind(std::to_string(text.size()) + " ", 0), 0u);
}

// -u deletes each file the receiver took whole; a file the receiver
// skipped (it holds it already) and a file of a failed batch stay.
TEST(ZsendOptions, UnlinkAfterSendingDeletesWhatWasSent) {
  Dirs d;
  for (const char* n : {"a.bin", "b.bin", "kept.bin"}) write_random(d.send + "/" + n, 5000, 3);
  fs::copy_file(d.send + "/kept.bin", d.recv + "/kept.bin");
  Transfer t;
  t.files = {d.send + "/a.bin", d.send + "/kept.bin", d.send + "/b.bin"};
  t.args = with({"-u"});
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0) << o.err;
  EXPECT_EQ(+o.seg.file_count, 3);
  EXPECT_FALSE(fs::exists(d.send + "/a.bin"));
  EXPECT_FALSE(fs::exists(d.send + "/b.bin"));
  EXPECT_TRUE(fs::exists(d.send + "/kept.bin"));
  EXPECT_EQ(fs::file_size(d.recv + "/a.bin"), 5000u);
  EXPECT_EQ(fs::file_size(d.recv + "/b.bin"), 5000u);

  // The receiver cancels the second file: the first is gone, the rest stay.
  Dirs f;
  for (const char* n : {"1", "2", "3"}) write_random(f.send + "/" + n, 2000, 9);
  Transfer c;
  c.files = {f.send + "/1", f.send + "/2", f.send + "/3"};
  c.args = with({"-u"});
  ZScriptResult r;
  ZScript s;
  s.cancel_file = 1;
  c.peer = [&](int fd) { return zscript_receive(fd, s, r); };
  o = run_transfer(c);
  EXPECT_EQ(o.sender_exit, 128);
  EXPECT_FALSE(fs::exists(f.send + "/1"));
  EXPECT_TRUE(fs::exists(f.send + "/2"));
  EXPECT_TRUE(fs::exists(f.send + "/3"));
}

// A writer into a new FIFO at PATH: DATA in pieces of CHUNK bytes, 0.1 s
// apart (long enough that the sender reads before the rest is there).
std::thread feed(const std::string& path, std::vector<unsigned char> data, std::size_t chunk) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return std::thread([path, data = std::move(data), chunk] {
    // zsend may give up before the end: the write then fails, not the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < data.size();) {
      ssize_t w = ::write(fd, data.data() + at, std::min(chunk, data.size() - at));
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
      if (chunk < data.size()) ::usleep(100000);
    }
    if (fd >= 0) ::close(fd);
  });
}

// A slot "-" sends standard input, under ONAME or "s<pid>.zsend".
TEST(ZsendOptions, StandardInputGoesAsAFile) {
  struct Case {
    const char* name;
    char proto;
    std::vector<std::string> receiver;
    const char* oname;  // nullptr: none
  };
  const Case cases[] = {
      {"ZMODEM with ONAME", 'Z', {"rz"}, "given.name"},
      {"ZMODEM without ONAME", 'Z', {"rz"}, nullptr},
      {"YMODEM with ONAME", 'Y', {"rb"}, "given.name"},
  };
  for (const Case& c : cases) {
    Dirs d;
    std::string in = d.rt / "input.bin";
    write_random(in, 10000, 6);
    Transfer t;
    t.proto = c.proto;
    t.files = {"-", d.send + "/after.bin"};
    write_random(d.send + "/after.bin", 700, 7);
    t.stdin_path = in;
    t.receiver = c.receiver;
    t.recv_dir = d.recv;
    if (c.oname) t.env = {std::string("ONAME=") + c.oname};
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 0) << c.name << o.err;
    EXPECT_EQ(+o.seg.file_count, 2) << c.name;
    std::string got;
    for (const auto& e : fs::directory_iterator(d.recv)) {
      std::string n = e.path().filename().string();
      if (n != "after.bin") got = n;
    }
    if (c.oname) {
      EXPECT_EQ(got, c.oname) << c.name;
    } else {
      EXPECT_EQ(got.rfind("s", 0), 0u) << got;
      EXPECT_EQ(got.size() > 6 ? got.substr(got.size() - 6) : "", ".zsend") << got;
    }
    // Without a length in its header YMODEM fills the last block.
    std::vector<unsigned char> want = read_bytes(in), have = read_bytes(d.recv + "/" + got);
    if (c.proto == 'Y') {
      ASSERT_GE(have.size(), want.size()) << c.name;
      have.resize(want.size());
    }
    EXPECT_EQ(have, want) << c.name;
    EXPECT_TRUE(same_file(d.send + "/after.bin", d.recv + "/after.bin")) << c.name;
    EXPECT_TRUE(fs::exists(in));
  }

  // From a pipe, what was sent cannot be read again: a resend asked for
  // ends the transfer as failed, never with other bytes in its place.
  Dirs d;
  std::string fifo = d.rt / "fifo";
  std::thread writer = feed(fifo, std::vector<unsigned char>(300000, 'p'), 300000);
  Transfer t;
  t.files = {"-"};
  t.stdin_path = fifo;
  t.line = LineKind::socket;
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  t.env = {"ONAME=piped"};
  t.relay.flip_every = 100 * 1024;
  t.relay.record = true;
  Outcome o = run_transfer(t);
  writer.join();
  EXPECT_EQ(o.sender_exit, 128) << o.err.substr(o.err.size() > 300 ? o.err.size() - 300 : 0);
  EXPECT_EQ(+o.seg.file_count, 0);
  EXPECT_TRUE(holds(o.sent, kCancel));
  EXPECT_NE(o.err.find("standard input cannot go back"), std::string::npos);

  // A pipe that gives little at a time still fills every block (one short
  // read made a block of padding in the middle of the file).
  Dirs y;
  std::vector<unsigned char> data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  std::thread slow = feed(y.rt / "fifo", data, 100);
  Transfer b;
  b.proto = 'Y';
  b.files = {"-"};
  b.stdin_path = y.rt / "fifo";
  b.receiver = {"rb"};
  b.recv_dir = y.recv;
  b.env = {"ONAME=slow"};
  o = run_transfer(b);
  slow.join();
  EXPECT_EQ(o.sender_exit, 0) << o.err;
  std::vector<unsigned char> have = read_bytes(y.recv + "/slow");
  ASSERT_GE(have.size(), data.size());
  EXPECT_EQ(std::vector<unsigned char>(have.begin(), have.begin() + 3000), data);
  for (std::size_t i = data.size(); i < have.size(); ++i) ASSERT_EQ(have[i], 0x1A) << i;
}

// -T: the test lines go to standard output, never to the line; five
// interrupts while they are written end it with 0, none with the error.
TEST(ZsendOptions, TestModeCountsTheInterruptsCaught) {
  const std::string line = "The quick brown fox jumped over the lazy dog's back 1234567890\r\n";
  const std::string caught = "***** Signal Caught *****";
  for (int interrupts : {0, 5}) {
    Dirs d;
    write_random(d.send + "/t.bin", 50000, 5);
    Transfer t;
    t.files = {d.send + "/t.bin"};
    t.args = with({"-T"});
    t.receiver = {"rz"};
    t.recv_dir = d.recv;
    t.relay.record = true;
    // Each interrupt once a test line shows after the last one was caught.
    t.watch_out = [&](int fd, pid_t pid) {
      std::string out;
      int sent = 0;
      char buf[512];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
        std::size_t last = out.rfind(caught);
        std::size_t from = last == std::string::npos ? 0 : last;
        if (sent < interrupts && count(out, caught) == static_cast<std::size_t>(sent) &&
            out.find(line, from) != std::string::npos) {
          ::kill(pid, SIGINT);
          ++sent;
        }
      }
      return out;
    };
    // The program's 313 lines are its whole budget for the five; a busy
    // machine can starve the watcher until a pipe's worth of lines has gone
    // by for each. Such a run used up its lines with fewer caught than
    // sent: it is run again (a program that never counts fails every run).
    Outcome o;
    for (int attempt = 0; attempt < 3; ++attempt) {
      o = run_transfer(t);
      if (interrupts == 0 || count(o.out, caught) == static_cast<std::size_t>(interrupts) ||
          o.out.find("\nsenfiles: Tcount = 20032\n") == std::string::npos)
        break;
    }
    EXPECT_EQ(o.sender_exit, interrupts == 5 ? 0 : 1) << interrupts << o.err;
    EXPECT_EQ(count(o.out, caught), static_cast<std::size_t>(interrupts));
    EXPECT_NE(o.out.find("\nsenfiles: Tcount = "), std::string::npos) << interrupts;
    EXPECT_EQ(o.out.find("ERROR: Interrupts Not Caught\n") != std::string::npos, interrupts == 0);
    if (interrupts == 0) {
      // Lines until 20000 characters: 313 of 64.
      EXPECT_NE(o.out.find("\nsenfiles: Tcount = 20032\n"), std::string::npos);
    }
    EXPECT_FALSE(holds(o.sent, line));
    EXPECT_TRUE(holds(o.sent, kCancel));
    EXPECT_EQ(+o.seg.file_count, 0);
  }
}

}  // namespace
}  // namespace xfer_test
