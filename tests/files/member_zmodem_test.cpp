// One member of an archive sent as a download of its own by ZMODEM: the
// session's zsend on the serial node, lrzsz's rz at the caller's end of
// the modem emulator, the member arriving byte for byte and nothing of the
// command left in the work directory.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/files/zip_writer.h"
#include "tests/sessions/line_caller.h"

using namespace demo;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(ChildOnTheLine, AMemberGoesByZmodemToTheCallersRzWhole) {
  install_testbed(d);
  std::string member(40000, '\0');
  std::mt19937 random(11);
  for (char& c : member) c = static_cast<char>(random());
  const fs::path general = d.work / "files" / "general", work = d.work / "work";
  fs::create_directories(general);
  fs::create_directories(work);
  {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'A';
    set_field_text(r.NAME, "TOOLS.ZIP");
    set_field_text(r.DATE, "12/01/2026");
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    std::ofstream(general / "TOOLS.ZIP", std::ios::binary) << make_zip({{"ReadMe.txt", member}});
  }
  ::setenv("TESTBED_MENU", "archive_viewer", 1);
  ASSERT_NO_FATAL_FAILURE(start_emulator());
  ASSERT_NE(call_waiting_at_logon(), nullptr);
  ASSERT_TRUE(caller_sees("Connected at 19200 baud", 20000)) << seen << dump();
  ASSERT_NO_FATAL_FAILURE(caller_types("Somebody\r"));
  ASSERT_TRUE(caller_sees("Press ENTER", 10000)) << seen;
  ASSERT_NO_FATAL_FAILURE(caller_types("\r"));
  ASSERT_TRUE(caller_sees("Name of compressed file (or #nnnn) to view? (blank quits) => ", 10000)) << seen;
  ASSERT_NO_FATAL_FAILURE(caller_types("tools\r"));
  ASSERT_TRUE(caller_sees("Member to read (blank quits, ? redisplays list) => ", 10000)) << seen;
  ASSERT_NO_FATAL_FAILURE(caller_types("/README.TXT\r"));
  ASSERT_TRUE(caller_sees("Enter Protocol Choice => ", 10000)) << seen;
  ASSERT_NO_FATAL_FAILURE(caller_types("z\r"));
  ASSERT_TRUE(caller_sees("Begin your Zmodem download procedure - <Ctrl-X> to abort.", 10000)) << seen;

  // The receiver starts after the title line, as a caller's program would.
  ASSERT_TRUE(caller_sees("files queued)\r\n", 20000)) << seen;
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
  EXPECT_TRUE(slurp(received / "README.TXT") == member) << "the member came through changed";
  EXPECT_TRUE(wait_until([&] { return d.processes("zsend").empty(); }, 20000)) << running(d);
  EXPECT_TRUE(wait_until([&] { return fs::is_empty(work); }, 20000)) << [&] {
    std::string left;
    for (auto& e : fs::directory_iterator(work)) left += " " + e.path().filename().string();
    return "left in the work directory:" + left;
  }();
}
