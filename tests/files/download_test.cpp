// The download command end to end over the demo's pipe node with the real
// vsession and pipe_caller on the caller's side: the file arrives in the
// caller's directory in packets of 256 bytes, the record, the caller and
// the call's usage record are booked; a caller that never answers is
// cancelled in time and the node takes the next call.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/sessions/pipe_call.h"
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

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct PipeDownload : ::testing::Test {
  DemoSystem d;
  fs::path general, inbox;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    general = d.work / "files" / "general";
    inbox = d.work / "inbox";
    fs::create_directories(general);
    fs::create_directories(inbox);
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", ann), 1u);
  }
  // Base 0's records: NAME in area A of SIZE random bytes, one each.
  void catalogue(const std::vector<std::pair<std::string, std::size_t>>& list) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    std::mt19937 rng(7);
    for (auto& [name, size] : list) {
      file_rec r{};
      r.AREA = 'A';
      r.FILEBASE = 0;
      set_field_text(r.NAME, name);
      set_field_text(r.DATE, "12/01/2026");
      set_field_text(r.BRIEF, "About " + name);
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
  std::unique_ptr<PipeCall> call(const std::vector<std::string>& extra) { return call_pipe_node(d, extra); }
  void goodbye(Dialogue& g) {
    ASSERT_TRUE(g.step("File Menu (", "g\r"));
    ASSERT_TRUE(g.step("Disconnect? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
  }
  // From the main menu to the copy prompt of a single Xmodem download.
  void ask_for(Dialogue& g, const std::string& name) {
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "d\r"));
    ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
    ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", name + "\r"));
    ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
    ASSERT_TRUE(g.see("Ready to send requested file with XMODEM protocol"));
  }
};

TEST_F(PipeDownload, AFileArrivesInPacketsOf256AndIsBooked) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  const fs::path log = d.work / "caller.log";
  auto c = call({"--files", inbox.string(), "--log", log.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(ask_for(g, "six.bin"));
  // The target as the caller names it: only its base name is used.
  ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "..\\..\\got.bin\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(inbox / "got.bin"), slurp(general / "SIX.BIN"));
  EXPECT_TRUE(platform::testing::has(slurp(log), "* packets 256 256 88")) << slurp(log);
  EXPECT_EQ(record(0).DL, 1u);
  // A second download of it is stored beside the first, never over it.
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", "#0\r"));
  ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "got.bin\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(inbox / "got.bin.1"), slurp(general / "SIX.BIN"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_EQ(record(0).DL, 2u);
  EXPECT_EQ(users(d).at(1).DOWNLOADS, 2);
  ASSERT_FALSE(d.usage().empty());
  EXPECT_EQ(d.usage().back().FILES_DL, 2);
}

TEST_F(PipeDownload, ACallerThatNeverAnswersIsCancelledInTimeAndTheNodeTakesTheNextCall) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  {
    auto c = call({"--ignore-downloads"});
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_NO_FATAL_FAILURE(ask_for(g, "six.bin"));
    ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "got.bin\r"));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(g.see("Timeout - Xfer Cancelled", 15000));
    ASSERT_TRUE(g.see("failed or was cancelled."));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(12));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye(g));
  }
  EXPECT_EQ(record(0).DL, 0u);
  EXPECT_EQ(users(d).at(1).DOWNLOADS, 0);
  auto next = call({});
  ASSERT_TRUE(next);
  Dialogue g(next->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.see("Main Menu ("));
}

}  // namespace
