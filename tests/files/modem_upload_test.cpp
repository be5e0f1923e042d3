// Uploads over the demo's serial node through the modem emulator, with
// lrzsz's senders on the caller's side: the session runs zrecv on the
// caller's line, the file arrives whole in the area and is catalogued and
// booked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/process.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.XFERTYPE = 'N';
  r.HOTKEYS = 0;
  std::memcpy(r.FILE_U_AREAS, "B", 1);
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The caller's end of the emulator as a socket: the dialogue reads it
// until a transfer program takes it over.
struct Line {
  int fd = -1;
  std::string seen;
  std::size_t pos = 0;
  bool see(const std::string& text, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::size_t at = seen.find(text, pos);
      if (at != std::string::npos) {
        pos = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "never saw \"" << text << "\" in\n" << seen.substr(seen.size() > 1500 ? seen.size() - 1500 : 0);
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

struct ModemUpload : ModemCall {
  pid_t emulator = -1;
  Line line;
  fs::path uploads, inbox;
  ~ModemUpload() override {
    if (emulator > 0) {
      (void)platform::kill_process_tree(emulator, true);
      int code = 0;
      (void)platform::wait_process(emulator, 5000, code);
    }
    if (line.fd >= 0) ::close(line.fd);
  }
  void SetUp() override {
    ModemCall::SetUp();
    uploads = d.work / "files" / "uploads";
    inbox = d.work / "inbox";
    fs::create_directories(uploads);
    fs::create_directories(inbox);
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", ann), 1u);
  }
  // The serial node answering, the emulator's caller on a socket.
  void start_node() {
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
    ASSERT_TRUE(wait_until([&] { return fs::exists(link) && fs::exists(control); }, 10000));
    ASSERT_TRUE(d.start_tarn());
    ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1"); }, 20000)) << dump();
    ASSERT_TRUE(screen_shows(d.tarn, "PORT - WAITING FOR CALLS", 20000)) << dump();
    ASSERT_NO_FATAL_FAILURE(tell_modem("ring"));
    ASSERT_TRUE(line.step("LOGIN: FIRST Name or /id# => ", "/1\r"));
    ASSERT_TRUE(line.step("Is this correct? (Y/N) => ", "y\r"));
    ASSERT_TRUE(line.step("Password (dots will echo) => ", "pw\r"));
    ASSERT_TRUE(line.step("Press ENTER", "\r"));
    ASSERT_TRUE(line.step("Main Menu (", "f\r"));
  }
  // A receiver on the caller's line, in INBOX; KILL_AT: killed once that
  // many files have appeared there.  Its exit code.
  int receive(const std::vector<std::string>& argv, std::size_t kill_at = 0) {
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
    if (kill_at) {
      (void)wait_until([&] { return std::size_t(std::distance(fs::directory_iterator(inbox), {})) >= kill_at; }, 60000);
      ::kill(pid, SIGKILL);
    }
    if (platform::wait_process(pid, 120000, code) != platform::NO_ERROR) {
      (void)platform::kill_process_tree(pid, true);
      (void)platform::wait_process(pid, 5000, code);
    }
    if (code != 0 && !kill_at) ADD_FAILURE() << argv[0] << ": " << slurp(d.work / "rz.err") << "\n" << dump();
    return code;
  }
  std::vector<file_rec> records() {
    RecordFile<file_rec> db;
    std::vector<file_rec> v;
    if (db.open((d.bbs / "FILE.DAT").string(), "FILE") != 0) return v;
    for (std::uint32_t i = 0; i < db.count(); ++i) {
      file_rec r{};
      if (db.read(i, r) == 0) v.push_back(r);
    }
    return v;
  }
  // INBOX/NAME of SIZE random bytes.
  fs::path source(const std::string& name, std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 rng(seed);
    for (char& c : bytes) c = static_cast<char>(rng());
    std::ofstream(inbox / name, std::ios::binary) << bytes;
    return inbox / name;
  }
  // From the file menu to the start of the transfer of NAME by PROTO.
  void ask_upload(const std::string& name, const std::string& proto) {
    ASSERT_TRUE(line.step("File Menu (", "u\r"));
    ASSERT_TRUE(line.step("Filename you will upload? (blank quits) => ", name + "\r"));
    ASSERT_TRUE(line.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", proto + "\r"));
    ASSERT_TRUE(line.step("Please enter a one-line description of the file:", "About " + name + "\r"));
    ASSERT_TRUE(line.step("password protected? (Y/N) => ", "n\r"));
    ASSERT_TRUE(line.step("expiration date for this file? (Y/N) => ", "n\r"));
    ASSERT_TRUE(line.step("the file in message form? (Y/N) => ", "n\r"));
    ASSERT_TRUE(line.see("Press Ctrl-X several times to abort transfer"));
  }
};

TEST_F(ModemUpload, AZmodemUploadArrivesWholeAndIsBooked) {
  ASSERT_NO_FATAL_FAILURE(start_node());
  struct row {
    const char* name;
    const char* proto;
    std::vector<std::string> sender;
    std::size_t size;
  };
  const row rows[] = {
      {"ZED.BIN", "z", {"sz", "-b"}, 8000},
  };
  unsigned seed = 1;
  for (const row& r : rows) {
    const fs::path src = source(std::string("src_") + r.proto, r.size, seed++);
    ASSERT_NO_FATAL_FAILURE(ask_upload(r.name, r.proto));
    std::vector<std::string> argv = r.sender;
    argv.push_back(src.string());
    EXPECT_EQ(receive(argv), 0) << r.name;
    ASSERT_TRUE(line.see(std::string("Upload of ") + r.name + " successful!", 60000))
        << r.name << " zrecv: " << slurp(d.run / "zrecvlog");
    ASSERT_TRUE(line.step("Press ENTER", "\r"));
    EXPECT_EQ(slurp(uploads / r.name), slurp(src)) << r.name;
  }
  const auto recs = records();
  ASSERT_EQ(recs.size(), std::size(rows));
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(std::string(field_text(recs[i].NAME)), rows[i].name);
    EXPECT_EQ(+recs[i].SIZE, rows[i].size);
    EXPECT_EQ(+recs[i].WHO, 1);
    EXPECT_EQ(+recs[i].AREA, 'B');
  }
  // Only the file itself: no private folder is left in the area.
  EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(uploads), {})), std::size(rows));
}

}  // namespace
