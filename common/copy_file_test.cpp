/*
 * Copies and moves real files in a temporary directory and checks contents, times, messages and
 * what is left after a failure. The fixture points the file layer's hooks at two strings, one for
 * text sent to the caller and one for the local console. Failures are brought about with real
 * system behaviour: a hard link, a missing directory, special files and a limit on file size.
 */
#include "common/copy_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "common/file_layer_hooks.h"
#include "common/file_test_support.h"
#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

class Copy : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    file_hooks().put_string = [this](std::string_view t) { said_ += t; };
    file_hooks().local_print = [this](std::string_view t) { local_ += t; };
  }
  void TearDown() override {
    // The hooks hold a pointer to this fixture, so they are reset before it goes away.
    file_hooks() = file_layer_hooks{};
    TempDirTest::TearDown();
  }
  std::string said_, local_;
};

}  // namespace

TEST_F(Copy, CopyKeepsDatesAndGivesAWritableCopy) {
  write("src.txt", "some bytes");
  // Fifty hours back, so that a target left with its own fresh time could not pass the comparison
  // below.
  fs::last_write_time(path("src.txt"), fs::file_time_type::clock::now() - std::chrono::hours(50));
  fs::permissions(path("src.txt"), fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(kopyfile(path("src.txt"), path("dst.txt")), 0);
  EXPECT_EQ(read("dst.txt"), "some bytes");
  EXPECT_EQ(read("src.txt"), "some bytes");
  using std::chrono::floor;
  using std::chrono::seconds;
  EXPECT_EQ(floor<seconds>(fs::last_write_time(path("dst.txt"))),
            floor<seconds>(fs::last_write_time(path("src.txt"))));
  EXPECT_NE(fs::status(path("dst.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(local_.find("<< Using KOPY buffer of 32768 bytes >>"), std::string::npos);
  EXPECT_EQ(said_, "");
}

TEST_F(Copy, EmptyAndLargeSourcesCopyWhole) {
  write("empty", "");
  ASSERT_EQ(kopyfile(path("empty"), path("empty2")), 0);
  EXPECT_TRUE(fs::exists(path("empty2")));
  EXPECT_EQ(fs::file_size(path("empty2")), 0u);
  std::string big;
  // 100000 bytes take three full buffers of 32768 and a last read of 1696.
  for (int i = 0; i < 100000; ++i) big += char('a' + i % 26);
  write("big", big);
  ASSERT_EQ(movefile(path("big"), path("moved")), 0);
  EXPECT_EQ(read("moved"), big);
  EXPECT_FALSE(fs::exists(path("big")));
  EXPECT_NE(local_.find("<< Using MOVE buffer of 32768 bytes >>"), std::string::npos);
}

TEST_F(Copy, TheSameFileUnderAnotherNameIsRefused) {
  write("Data.txt", "keep me");
  // A hard link gives the same inode a second name, which comparing paths would not catch.
  fs::create_hard_link(path("Data.txt"), path("link.txt"));
  const char* refused = "\a\r\n<< Error - can't move source file to identical target filespec >>\r\n";
  EXPECT_EQ(kopyfile(path("Data.txt"), path("DATA.TXT")), 1);  // found without regard to case
  EXPECT_EQ(said_, refused);
  said_.clear();
  EXPECT_EQ(movefile(path("Data.txt"), path("link.txt")), 1);
  EXPECT_EQ(said_, refused);
  EXPECT_EQ(read("Data.txt"), "keep me");
  // A name that only looks alike is another file.
  write("other/Data.txt", "");
  fs::create_directory(path("other"));
  EXPECT_EQ(kopyfile(path("Data.txt"), path("other/Data.txt")), 0);
  EXPECT_EQ(read("other/Data.txt"), "keep me");
}

TEST_F(Copy, OpenFailuresNameTheFile) {
  EXPECT_EQ(movefile(path("none"), path("x")), 1);
  EXPECT_EQ(said_, "\a\r\n<< Error 2 opening \"" + path("none") + "\" source file >>\r\n");
  said_.clear();
  write("src", "abc");
  EXPECT_EQ(movefile(path("src"), path("nodir/x")), 1);
  EXPECT_EQ(said_, "\a\r\n<< Error 3 opening \"" + path("nodir/x") + "\" target file >>\r\n");
  // The target could not be opened, so the move stopped before its delete and the source is whole.
  EXPECT_EQ(read("src"), "abc");
}

TEST_F(Copy, ADeviceTargetIsNeverDeleted) {
  write("src", std::string(1000, 'q'));
  ASSERT_TRUE(fs::exists("/dev/full"));
  EXPECT_EQ(movefile(path("src"), "/dev/full"), 1);
  // This wording comes from the target's open error, so the move ends before the copy loop starts.
  EXPECT_NE(said_.find("\"/dev/full\" target file"), std::string::npos);
  EXPECT_EQ(read("src"), std::string(1000, 'q'));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// The file-size limit makes the target's writes fail part-way.
TEST_F(Copy, AFailedWriteDeletesThePartialTargetAndKeepsTheSource) {
  write("src", std::string(100000, 'w'));
  auto move_with_small_limit = [this] {
    // The death test matches what its child process writes to stderr, so the messages are sent
    // there instead of into the string.
    file_hooks().put_string = [](std::string_view t) {
      std::fwrite(t.data(), 1, t.size(), stderr);
    };
    struct rlimit limit = {4096, 4096};
    // The limit applies to the child alone. The source has 100000 bytes, so writing must fail
    // after 4096.
    setrlimit(RLIMIT_FSIZE, &limit);
    // By default the signal for passing the limit would end the process; ignored, it lets the
    // write return an error that movefile can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The result of movefile becomes the exit code that the check expects to be 1.
    std::exit(movefile(path("src"), path("dst")));
  };
  EXPECT_EXIT(move_with_small_limit(),
      ::testing::ExitedWithCode(1), "Error Moving File -- move aborted");
  EXPECT_FALSE(fs::exists(path("dst")));
  EXPECT_EQ(read("src"), std::string(100000, 'w'));
}

TEST_F(Copy, AFailedReadDeletesThePartialTarget) {
  // Opens, but every read at offset 0 fails.
  const std::string unreadable = "/proc/self/mem";
  write("target", "old");
  EXPECT_EQ(kopyfile(unreadable, path("target")), 1);
  EXPECT_EQ(said_, "\r\r\n<< Error Kopying File -- kopy aborted >>\r\n");
  // Opening the target had already replaced its old contents, so after the failed read nothing of
  // it is kept.
  EXPECT_FALSE(fs::exists(path("target")));
}
