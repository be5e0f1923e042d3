// The download command at the local console: two queued files whose
// first cannot be read; only the copied one is booked.
#include "session/files/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/record_file.h"
#include "common/text.h"
#include "platform/console.h"
#include "session/files/files.h"
#include "session/messages/console_fixture.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an online console session with one empty catalogue, FILE.DAT, and one area
// folder, both under tmp. The limits are set far above two 2 K files, so they do not come into
// play.
class ConsoleDownload : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_files();
    set_config_text(cfg.SESSION_DIR, tmp / "data");
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "area");
    user.LEVEL = 20;
    user.XFERTYPE = 'N';
    user.PERIOD_DL = 100;
    user.PERIOD_K_DL = 100000;
    user.REMAINING = 60;
    cfg.CONNECT_BAUD = 9600;
    go_online();
    ASSERT_EQ(bases().filedb.open(tmp / "data/FILE.DAT", "FILE"), 0);
    // area_dirs is indexed by letter minus 'A', so slot 0 is the folder of area A, the area add()
    // gives its records.
    bases().area_dirs[0] = tmp / "area";
    bases().file_dl_areas = "A";
    session().cur_filebase = 0;
  }
  void TearDown() override {
    reset_session();
    reset_files();
  }
  // Appends only the catalogue record; the test creates the file itself where it wants one to
  // exist.
  void add(const char* name) {
    file_rec r{};
    r.AREA = 'A';
    set_field_text(r.NAME, name);
    r.SIZE = 2048;
    std::uint32_t n = 0;
    EXPECT_EQ(bases().filedb.append(r, n), 0);
  }
  file_rec record(std::uint32_t n) {
    file_rec r{};
    EXPECT_EQ(bases().filedb.read(n, r), 0);
    return r;
  }
};

TEST_F(ConsoleDownload, OnlyTheFileThatWasCopiedIsBooked) {
  add("GONE.TXT");  // catalogued, but its file is not there
  add("HERE.TXT");
  std::ofstream(tmp / "area/HERE.TXT") << "here";
  const std::string out1 = tmp / "out1.txt", out2 = tmp / "out2.txt";
  platform::kbd_push_bytes("z\rgone.txt\rhere.txt\r\rn\r" + out1 + "\r" + out2 + "\r\r");
  EXPECT_EQ(file_download(), 0);
  EXPECT_FALSE(fs::exists(out1));
  EXPECT_TRUE(fs::exists(out2));
  EXPECT_EQ(+record(0).DL, 0u);
  EXPECT_EQ(+record(1).DL, 1u);
  EXPECT_EQ(+user.DOWNLOADS, 1);
  // K_DL follows the record's SIZE: 2048 / 1024 = 2, although HERE.TXT holds just four bytes on
  // disk.
  EXPECT_EQ(+user.K_DL, 2);
  EXPECT_EQ(files().files_done, 1);
}

}  // namespace
