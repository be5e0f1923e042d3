/*
 * Runs the file layer against real files and pipes and checks result codes as well as contents.
 * The file tests build their paths from a testing::TempRuntime, and the steps of a test share the
 * files made before them, so their order matters. ASSERT guards steps that later ones rest on;
 * EXPECT records a mismatch and goes on. Names are often spelt in another case or with a backslash
 * on purpose, to send them through the path resolution.
 */
#include "platform/file.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The shared flock behind OPEN_SHARE_DENYNONE lets several handles have the same file open at
// once.
constexpr unsigned kRW = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;

TEST(Files, OpenActions) {
  testing::TempRuntime dir;
  std::ofstream(dir / "old") << "12345";
  // Rows run in order on the same directory: the first needs the 5 bytes of "old", so the row that
  // truncates it comes last. Action and size are not compared in rows that expect an error.
  const struct { const char* name; unsigned flag; rc_t rc; unsigned action; std::int64_t size; } table[] = {
      {"old", OPEN_ACTION_OPEN_IF_EXISTS, 0, FILE_EXISTED, 5},
      {"new1", OPEN_ACTION_OPEN_IF_EXISTS, ERROR_FILE_NOT_FOUND, 0, 0},
      {"nodir/x", OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_PATH_NOT_FOUND, 0, 0},
      {"old", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0, 0},
      {"new2", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, 0, FILE_CREATED, 0},
      {"new3", OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, 0, FILE_CREATED, 0},
      {"old", OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, 0, FILE_TRUNCATED, 0},
  };
  for (const auto& row : table) {
    File f;
    unsigned action = 0;
    EXPECT_EQ(os_open(dir / row.name, row.flag, kRW, f, &action), row.rc) << row.name << " " << row.flag;
    EXPECT_EQ(f.is_open(), row.rc == 0);
    if (!f) continue;
    EXPECT_EQ(action, row.action) << row.name;
    std::int64_t size = -1;
    ASSERT_EQ(os_size(f.fd(), size), 0);
    EXPECT_EQ(size, row.size) << row.name;
  }
  File f;
  // CREATE_IF_NEW alone leaves the low nibble at 0, which is FAIL_IF_EXISTS, so this works only
  // because "sized" is a new name.
  ASSERT_EQ(os_open(dir / "sized", OPEN_ACTION_CREATE_IF_NEW, kRW, f, nullptr, 100), 0);
  EXPECT_EQ(fs::file_size(dir / "sized"), 100u);
  // The low nibble knows 0, 1 and 2; 3 is no action and must be refused before any file is made.
  EXPECT_EQ(os_open(dir / "x", 0x03, kRW, f), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os_open(dir.path, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY, f), ERROR_ACCESS_DENIED);
}

TEST(Files, ReadWriteSeekTruncate) {
  testing::TempRuntime dir;
  File f;
  ASSERT_EQ(os_open(dir / "data", OPEN_ACTION_CREATE_IF_NEW, kRW, f), 0);
  std::size_t n = 0;
  ASSERT_EQ(os_write(f.fd(), "abcdefgh", 8, n), 0);
  EXPECT_EQ(n, 8u);
  std::int64_t pos = -1;
  // Eight bytes were written, so 3 back from the end is position 5 and the next read starts at
  // "f".
  ASSERT_EQ(os_seek(f.fd(), -3, FILE_END, &pos), 0);
  EXPECT_EQ(pos, 5);
  char buf[16] = {};
  // Asks for 16 bytes with 3 left: a short count comes with code 0.
  ASSERT_EQ(os_read(f.fd(), buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(buf, n), "fgh");
  ASSERT_EQ(os_read(f.fd(), buf, sizeof buf, n), 0);
  EXPECT_EQ(n, 0u);  // end of file is a count of 0, not an error
  EXPECT_EQ(os_seek(f.fd(), -1, FILE_BEGIN), ERROR_SEEK);
  ASSERT_EQ(os_seek(f.fd(), 2, FILE_BEGIN), 0);
  ASSERT_EQ(os_truncate(f.fd(), 12), 0);
  std::int64_t size = 0;
  ASSERT_EQ(os_size(f.fd(), size), 0);
  EXPECT_EQ(size, 12);
  ASSERT_EQ(os_tell(f.fd(), pos), 0);
  EXPECT_EQ(pos, 2);  // truncate and size leave the position alone
  // With the position still at 2, a length of 4 leaves just the two bytes "cd" to read.
  ASSERT_EQ(os_truncate(f.fd(), 4), 0);
  ASSERT_EQ(os_flush(f.fd()), 0);
  ASSERT_EQ(os_read(f.fd(), buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(buf, n), "cd");
  // The number is kept so that the closed handle itself can be probed. Nothing may be opened
  // between the close and these checks, since the kernel hands out the lowest free number again.
  int fd = f.fd();
  ASSERT_EQ(f.close(), 0);
  EXPECT_FALSE(os_is_open(fd));
  EXPECT_EQ(os_write(fd, "x", 1, n), ERROR_INVALID_HANDLE);
}

TEST(Files, ExclusiveShareModeAndReadOnly) {
  testing::TempRuntime dir;
  File a, b;
  // Both handles live in one process, yet they conflict, because a flock belongs to the open file
  // and not to the process.
  ASSERT_EQ(os_open(dir / "f", OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, a), 0);
  EXPECT_EQ(os_open(dir / "f", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, b),
            ERROR_SHARING_VIOLATION);
  a.close();
  ASSERT_EQ(os_open(dir / "f", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, b), 0);
  // The opposite direction: a shared holder keeps out an exclusive open, even though it only
  // reads.
  EXPECT_EQ(os_open(dir / "f", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, a),
            ERROR_SHARING_VIOLATION);
  b.close();

  ASSERT_EQ(os_set_attributes(dir / "f", FILE_READONLY), 0);
  FileInfo info;
  ASSERT_EQ(os_file_info(dir / "f", info), 0);
  EXPECT_EQ(info.attributes, FILE_READONLY | FILE_ARCHIVED);
  // Root passes over the permission bits, so the refusal can be expected only from an ordinary
  // user.
  if (::geteuid() != 0) {
    EXPECT_EQ(os_open(dir / "f", OPEN_ACTION_OPEN_IF_EXISTS, kRW, a), ERROR_ACCESS_DENIED);
  }
  ASSERT_EQ(os_set_attributes(dir / "f", FILE_NORMAL), 0);
  EXPECT_EQ(os_open(dir / "f", OPEN_ACTION_OPEN_IF_EXISTS, kRW, a), 0);
}

TEST(Files, NamesDirectoriesAndTimes) {
  testing::TempRuntime dir;
  ASSERT_EQ(os_mkdir(dir / "Sub"), 0);
  EXPECT_EQ(os_mkdir(dir / "sub"), ERROR_ACCESS_DENIED);  // found without regard to case
  std::ofstream(dir / "Sub/A.TXT") << "a";
  std::ofstream(dir / "Sub/b.txt") << "bb";
  std::ofstream(dir / "Sub/c.dat") << "c";
  std::ofstream(dir / "Sub/.hidden.txt") << "h";
  // A directory whose name fits *.txt, so that the searches below show the attribute filter
  // leaving it out, not the pattern.
  ASSERT_EQ(os_mkdir(dir / "SUB/Inner.txt"), 0);

  // Joins the names found into one string, each ended by a space and directories marked with "/",
  // so one comparison checks order, kind and number. Any non-zero code ends the loop.
  auto find = [&](const std::string& pattern, unsigned attrs) {
    std::string names;
    FindHandle h;
    FindEntry e;
    for (rc_t rc = os_find_first(pattern, attrs, h, e); rc == 0; rc = os_find_next(h, e))
      names += e.name + (e.info.attributes & FILE_DIRECTORY ? "/ " : " ");
    os_find_close(h);
    return names;
  };
  EXPECT_EQ(find(dir / "sub\\*.TXT", FILE_NORMAL), "A.TXT b.txt ");
  // Capitals sort before small letters, hence "Inner.txt" before "b.txt"; in the next search "."
  // sorts before both.
  EXPECT_EQ(find(dir / "SUB/*.*", FILE_DIRECTORY), "A.TXT Inner.txt/ b.txt c.dat ");
  EXPECT_EQ(find(dir / "sub/*.txt", FILE_HIDDEN), ".hidden.txt A.TXT b.txt ");
  FindHandle h;
  FindEntry e;
  EXPECT_EQ(os_find_first(dir / "sub/*.zip", 0, h, e), ERROR_NO_MORE_FILES);
  EXPECT_EQ(os_find_first(dir / "none/*.*", 0, h, e), ERROR_PATH_NOT_FOUND);
  // A pattern without wildcards is a plain lookup that ignores case: it finds b.txt, whose 2 bytes
  // tell it from the other files.
  ASSERT_EQ(os_find_first(dir / "sub/B.TXT", 0, h, e), 0);
  EXPECT_EQ(e.info.size, 2);

  EXPECT_TRUE(os_exists(dir / "SUB/a.txt"));
  EXPECT_FALSE(os_exists(dir / "SUB/inner.txt"));
  EXPECT_TRUE(os_exists(dir / "SUB/inner.txt", true));
  EXPECT_EQ(os_rename(dir / "sub/a.txt", dir / "sub/B.TXT"), ERROR_ACCESS_DENIED);  // target exists
  ASSERT_EQ(os_rename(dir / "sub/a.txt", dir / "Moved.txt"), 0);
  EXPECT_TRUE(fs::exists(dir / "Moved.txt"));
  EXPECT_EQ(os_delete(dir / "sub/inner.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(os_delete(dir / "sub/nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os_delete(dir / "nodir/nothing"), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(os_delete(dir / "MOVED.TXT"), 0);
  // b.txt, c.dat, .hidden.txt and Inner.txt are still inside.
  EXPECT_EQ(os_rmdir(dir / "sub"), ERROR_DIR_NOT_EMPTY);
  ASSERT_EQ(os_rmdir(dir / "sub/inner.txt"), 0);

  // Two different times, so that access and write time swapped by mistake would show.
  ASSERT_EQ(os_set_file_times(dir / "sub/c.dat", 1000000000, 1200000000), 0);
  FileInfo info;
  ASSERT_EQ(os_file_info(dir / "SUB/C.DAT", info), 0);
  EXPECT_EQ(info.write_time, 1200000000);
  EXPECT_EQ(info.access_time, 1000000000);

  // The current directory belongs to the whole process, so it is noted here and put back for the
  // tests that follow.
  std::string here = os_current_dir();
  ASSERT_EQ(os_chdir(dir / "SUB"), 0);
  // The answer has the spelling on disk, "Sub", not the "SUB" that was asked for.
  EXPECT_EQ(os_current_dir(), dir / "Sub");
  EXPECT_TRUE(os_exists("C.DAT"));
  ASSERT_EQ(os_chdir(here), 0);
  EXPECT_EQ(os_chdir(dir / "none"), ERROR_PATH_NOT_FOUND);

  std::uint64_t free_bytes = 0, total = 0;
  ASSERT_EQ(os_free_space(dir.path, free_bytes, &total), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_bytes, total);
}

TEST(Files, PipesAndDuplicates) {
  File r, w, d;
  ASSERT_EQ(os_make_pipe(r, w), 0);
  // The copy keeps the write end of the pipe open after w is closed, so the write through d still
  // arrives.
  ASSERT_EQ(os_dup(w.fd(), d), 0);
  w.close();
  std::size_t n = 0;
  ASSERT_EQ(os_write(d.fd(), "hi", 2, n), 0);
  d.close();
  char buf[4];
  // Asks for 4 bytes and gets 2: on a pipe one read is enough and the call does not wait for more.
  ASSERT_EQ(os_read(r.fd(), buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(buf, n), "hi");
  EXPECT_FALSE(os_is_terminal(r.fd()));
  File r2, w2;
  ASSERT_EQ(os_make_pipe(r2, w2), 0);
  // With no reader left a write raises SIGPIPE; the code can be seen only where that signal does
  // not end the process.
  r2.close();
  EXPECT_EQ(os_write(w2.fd(), "x", 1, n), ERROR_BROKEN_PIPE);
}

}  // namespace
}  // namespace platform
