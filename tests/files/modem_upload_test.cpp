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
#include <functional>
#include <thread>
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

// The whole line: on a serial line the session looks at the caller's
// input once a line, before its LF, and drops what is not flow control,
// so keys typed before the LF arrived would be lost.
constexpr const char* DESCRIPTION_PROMPT = "Please enter a one-line description of the file:\r\n";

void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.XFERTYPE = 'N';
  r.HOTKEYS = 0;
  std::memcpy(r.FILE_U_AREAS, "B", 1);
}

struct sent_row;

struct ModemUpload : ModemFileCall {
  fs::path uploads;
  void SetUp() override {
    ModemFileCall::SetUp();
    uploads = d.work / "files" / "uploads";
    inbox = d.work / "inbox";
    fs::create_directories(uploads);
    fs::create_directories(inbox);
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
  }
  // A program on the caller's line, in INBOX; killed once KILL_WHEN holds
  // when it is given.  Its exit code.
  int receive(const std::vector<std::string>& argv, const std::function<bool()>& kill_when = {}) {
    return run_on_line(argv, kill_when, true);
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
    ASSERT_TRUE(line.step(DESCRIPTION_PROMPT, "About " + name + "\r"));
    ASSERT_TRUE(line.step("password protected? (Y/N) => ", "n\r"));
    ASSERT_TRUE(line.step("expiration date for this file? (Y/N) => ", "n\r"));
    ASSERT_TRUE(line.step("the file in message form? (Y/N) => ", "n\r"));
    ASSERT_NO_FATAL_FAILURE(await_title());
  }
  // The sender starts after the title line, as a caller's program would:
  // the "C" of "C:\" in it would otherwise start an XMODEM sender early.
  void await_title() {
    ASSERT_TRUE(line.see("Press Ctrl-X several times to abort transfer"));
    ASSERT_TRUE(line.see(" protocol\r\n"));
  }
  void upload_each(const std::vector<sent_row>& rows);
};

// Each row's file sent by its lrzsz sender: it arrives whole in area B and
// is catalogued with its size, the caller as WHO.
struct sent_row {
  const char* name;
  const char* proto;
  std::vector<std::string> sender;
  std::size_t size;
  // The sender may never hear the receiver's last answer: it is stopped
  // once the session has booked the file, and its exit is not looked at.
  bool last_answer_may_be_lost = false;
};

void ModemUpload::upload_each(const std::vector<sent_row>& rows) {
  ASSERT_NO_FATAL_FAILURE(start_node());
  unsigned seed = 1;
  for (const sent_row& r : rows) {
    const fs::path src = source(std::string("src_") + r.proto, r.size, seed++);
    ASSERT_NO_FATAL_FAILURE(ask_upload(r.name, r.proto));
    std::vector<std::string> argv = r.sender;
    argv.push_back(src.string());
    if (r.last_answer_may_be_lost) {
      const fs::path activity = d.work / "data" / "logs" / "activity.2";
      (void)receive(argv, [&] { return platform::testing::has(slurp(activity), std::string(r.name) + " RECEIVED with "); });
      // The prompt may have gone to the sender: ENTER until the menu is back.
      ASSERT_TRUE(wait_until([&] {
        (void)line.type("\r");
        return line.see("File Menu (", 2000, false);
      }, 30000));
    } else {
      EXPECT_EQ(receive(argv), 0) << r.name;
      ASSERT_TRUE(line.see(std::string("Upload of ") + r.name + " successful!", 60000))
          << r.name << " zrecv: " << slurp(d.run / "zrecvlog");
      ASSERT_TRUE(line.step("Press ENTER", "\r"));
    }
    EXPECT_EQ(slurp(uploads / r.name), slurp(src)) << r.name;
  }
  const auto recs = records();
  ASSERT_EQ(recs.size(), rows.size());
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(std::string(field_text(recs[i].NAME)), rows[i].name);
    EXPECT_EQ(+recs[i].SIZE, rows[i].size);
    EXPECT_EQ(+recs[i].WHO, 1);
    EXPECT_EQ(+recs[i].AREA, 'B');
  }
  // Only the files themselves: no private folder is left in the area.
  EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(uploads), {})), rows.size());
}

TEST_F(ModemUpload, AZmodemUploadArrivesWholeAndIsBooked) {
  upload_each({{"ZED.BIN", "z", {"sz", "-b"}, 8000}});
}

// XMODEM-1K: a whole number of blocks, since XMODEM pads the last one and
// carries no size.  rx drains and then flushes its line as it ends; on a
// pseudo-terminal that flush drops the answer to the end of file when the
// emulator has not read it yet, and sx then waits for it, reading the
// session's screen.
TEST_F(ModemUpload, AnXmodem1kUploadArrivesWholeAndIsBooked) {
  upload_each({{"ONEK.BIN", "1", {"sx", "-k"}, 3072, true}});
}

// YMODEM by sb: the sender's name is not the one kept.  rb asks for the
// next header and then drops its input; over the emulator sb answers
// before that drop, so rb sometimes loses sb's end of the batch and sb
// waits minutes for its answer, reading the session's screen meanwhile.
TEST_F(ModemUpload, AYmodemUploadArrivesWholeAndIsBooked) {
  upload_each({{"WHY.BIN", "y", {"sb"}, 5000, true}});
}

// The files under DIR, in any folder, with their sizes.
std::vector<std::pair<fs::path, std::uintmax_t>> files_under(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::uintmax_t>> v;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) v.emplace_back(it->path(), it->file_size(ec));
  return v;
}

// TEST.ZIP by ZMODEM with a long description: catalogued with its size, the
// caller as WHO, the description and its "+" in the listing, the comment of
// zipcmt.<node>; the caller's and the call's counts, U68 its path (the
// goodbye screen shows it); then a second caller takes it home with rz,
// byte for byte.
TEST_F(ModemUpload, AZipUploadedIsCataloguedAndASecondCallerDownloadsItWhole) {
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", [](user_rec& r) {
      ann(r);
      std::memcpy(r.FILE_D_AREAS, "AB", 2);
      r.PERIOD_DL = 100;
      r.PERIOD_K_DL = 100000;
    }), 2u);
  }
  const fs::path member = d.work / "member.txt";
  std::ofstream(member) << std::string(3000, 'm') << "\n";
  const fs::path zip = d.work / "whole.zip";
  int code = -1;
  ASSERT_EQ(platform::run_wait({"zip", "-q", "-j", zip.string(), member.string()}, {}, code), platform::NO_ERROR);
  ASSERT_EQ(code, 0);
  std::ofstream(d.bbs / "zipcmt.2") << "From the Demo BBS\r\n";
  std::ofstream(d.work / "text" / "display" / "GOODBYE.bbs") << "Last upload: [@U68]\r\n";
  ASSERT_NO_FATAL_FAILURE(start_node());
  ASSERT_TRUE(line.step("File Menu (", "u\r"));
  ASSERT_TRUE(line.step("Filename you will upload? (blank quits) => ", "test.zip\r"));
  ASSERT_TRUE(line.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "z\r"));
  ASSERT_TRUE(line.step(DESCRIPTION_PROMPT, "A test archive\r"));
  ASSERT_TRUE(line.step("password protected? (Y/N) => ", "n\r"));
  ASSERT_TRUE(line.step("expiration date for this file? (Y/N) => ", "n\r"));
  ASSERT_TRUE(line.step("the file in message form? (Y/N) => ", "y\r"));
  ASSERT_TRUE(line.step("Editor Type: A)nsi or L)ine => ", "l\r"));
  ASSERT_TRUE(line.step("001: ", "One member of 3000 bytes.\r"));
  ASSERT_TRUE(line.step("002: ", "/EXIT\r"));
  ASSERT_TRUE(line.step("Select (", "s\r"));
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(await_title());
  EXPECT_EQ(receive({"sz", "-b", zip.string()}), 0);
  ASSERT_TRUE(line.see("Upload of TEST.ZIP successful!", 60000)) << slurp(d.run / "zrecvlog");
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  // The listing marks it as having a long description.
  ASSERT_TRUE(line.step("File Menu (", "l\r"));
  ASSERT_TRUE(line.step("Area(s) to list (? for help, blank to quit) => ", "b\r"));
  ASSERT_TRUE(line.step("List Backwards (newest first)? (Y/N) => ", "n\r"));
  const std::size_t from = line.pos;
  ASSERT_TRUE(line.see("A test archive"));
  const std::string listed = line.seen.substr(from, line.pos - from);
  const std::size_t at = listed.find("TEST.ZIP");
  ASSERT_NE(at, std::string::npos) << listed;
  const std::size_t start = listed.rfind('\n', at);
  EXPECT_EQ(listed.substr(start == std::string::npos ? 0 : start + 1, 2), "+ ") << listed;
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  ASSERT_TRUE(line.step("File Menu (", "g\r"));
  ASSERT_TRUE(line.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(line.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  ASSERT_TRUE(line.see("Last upload: [C:\\files\\uploads\\TEST.ZIP]"));
  ASSERT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 20000)) << dump();

  const fs::path got = uploads / "TEST.ZIP";
  EXPECT_EQ(slurp(got).size(), fs::file_size(got));
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(std::string(field_text(recs[0].NAME)), "TEST.ZIP");
  EXPECT_EQ(+recs[0].SIZE, fs::file_size(got));
  EXPECT_EQ(+recs[0].WHO, 1);
  EXPECT_EQ(+recs[0].DESFILE, 1);
  EXPECT_EQ(std::string(field_text(recs[0].BRIEF)), "A test archive");
  EXPECT_EQ(+users(d).at(1).UPLOADS, 1);
  ASSERT_FALSE(d.usage().empty());
  EXPECT_EQ(d.usage().back().FILES_UL, 1);
  {
    const fs::path shown = d.work / "comment.txt";
    const int out = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    platform::ProcessOptions o;
    o.inherit_as(out, 1);
    ASSERT_EQ(platform::run_wait({"unzip", "-z", got.string()}, o, code), platform::NO_ERROR);
    ::close(out);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(platform::testing::has(slurp(shown), "From the Demo BBS")) << slurp(shown);
  }

  // The second caller, once the line is armed again.
  ASSERT_TRUE(wait_until([&] { return logged("* line opened", 2) && logged("< ATS0=1", 3); }, 30000)) << dump();
  ASSERT_TRUE(wait_until([&] { return !d.user_segment_held(2); }, 10000));
  // tarn lets the modem settle after its re-init; a ring meanwhile goes unanswered.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_NO_FATAL_FAILURE(tell_modem("ring"));
  ASSERT_NO_FATAL_FAILURE(log_on(line, "/2", "pw"));
  ASSERT_TRUE(line.step("Main Menu (", "f\r"));
  ASSERT_TRUE(line.step("File Menu (", "d\r"));
  ASSERT_TRUE(line.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "z\r"));
  ASSERT_TRUE(line.step("Filename (or #nnnn) #1 to download? (blank quits) => ", "test.zip\r"));
  ASSERT_TRUE(line.step("#2 to download? (blank quits) => ", "\r"));
  ASSERT_TRUE(line.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(line.see("files queued)\r\n"));
  fs::create_directories(inbox / "home");
  const fs::path home = inbox / "home";
  inbox = home;
  EXPECT_EQ(receive({"rz", "-b"}), 0);
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(home / "TEST.ZIP"), slurp(got));
  EXPECT_EQ(+records()[0].DL, 1u);
}

// sz killed in the middle of its file (large enough that the line's buffers
// cannot hold the rest, so the kill always cuts it), and the caller's Ctrl-Xs (the
// receiver would ask for the rest for minutes): nothing of it stays in the
// area, nothing is catalogued or booked.
TEST_F(ModemUpload, ASenderKilledMidFileLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(start_node());
  const fs::path src = source("src_big", 4000000, 5);
  ASSERT_NO_FATAL_FAILURE(ask_upload("BIG.BIN", "z"));
  (void)receive({"sz", "-b", src.string()}, [&] {
    for (auto& [path, size] : files_under(uploads))
      if (size > 1000) return true;
    return false;
  });
  ASSERT_TRUE(line.type(std::string(8, '\x18')));
  ASSERT_TRUE(line.see("Upload of BIG.BIN failed or was cancelled.", 60000)) << slurp(d.run / "zrecvlog");
  ASSERT_TRUE(line.step("Press ENTER", "\r"));
  ASSERT_TRUE(line.step("File Menu (", "g\r"));
  ASSERT_TRUE(line.step("Disconnect? (Y/N) => ", "y\r"));
  ASSERT_TRUE(line.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
  ASSERT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 20000)) << dump();
  EXPECT_TRUE(files_under(uploads).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(uploads), {}), 0) << "no private folder is left either";
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(+users(d).at(1).UPLOADS, 0);
  ASSERT_FALSE(d.usage().empty());
  EXPECT_EQ(d.usage().back().FILES_UL, 0);
}

}  // namespace
