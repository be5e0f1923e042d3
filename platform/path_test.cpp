#include "platform/path.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/runtime.h"
#include "platform/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(Wildcards, DosRules) {
  const struct { const char* pattern; const char* name; bool match; } table[] = {
      {"*.*", "readme", true},        {"*.*", "a.b.txt", true},       {"*", "file.zip", true},
      {"*.TXT", "notes.txt", true},   {"*.TXT", "a.b.txt", true},     {"*.TXT", "txt", false},
      {"READ.*", "read", true},       {"READ.*", "Read.Me", true},    {"READ.*", "reader.me", false},
      {"*.", "readme", true},         {"*.", "read.me", false},       {"FILE????.TXT", "FILE.TXT", true},
      {"FILE????.TXT", "file1234.txt", true}, {"FILE????.TXT", "file12345.txt", false},
      {"?.C", "a.c", true},           {"?.C", "ab.c", false},         {"FILE*", "file1.zip", true},
      {"STARTUP.1", "startup.1", true}, {"STARTUP.1", "startup.2", false}, {"*A*.D?T", "data.dat", true},
  };
  for (const auto& row : table)
    EXPECT_EQ(wildcard_match(row.pattern, row.name), row.match) << row.pattern << " vs " << row.name;
  EXPECT_TRUE(has_wildcards("C:\\X\\*.DAT"));
  EXPECT_FALSE(has_wildcards("C:\\X\\A.DAT"));
}

TEST(DosPaths, DriveTableAndCase) {
  testing::TempRuntime dir;
  fs::create_directories(dir / "bbs/data");
  std::ofstream(dir / "bbs/data/USER.DAT") << "x";
  ::setenv("TARN_DRIVES", ("D=/nowhere;c=" + dir.path + "/bbs/").c_str(), 1);

  EXPECT_EQ(resolve_path("C:\\DATA\\User.Dat"), dir.path + "/bbs/data/USER.DAT");
  EXPECT_EQ(resolve_path("c:\\data\\"), dir.path + "/bbs/data/");
  // A new name keeps its spelling; an existing directory its own.
  EXPECT_EQ(resolve_path("C:\\Data\\New\\File.Txt"), dir.path + "/bbs/data/New/File.Txt");
  EXPECT_EQ(dos_to_native("D:\\X"), "/nowhere/X");
  EXPECT_EQ(dos_to_native("E:\\BBS\\X"), "/BBS/X");   // unmapped letter: from the root
  EXPECT_EQ(dos_to_native("C:START.1"), dir.path + "/bbs/START.1");
  EXPECT_EQ(resolve_path(dir.path + "/bbs/data/USER.DAT"), dir.path + "/bbs/data/USER.DAT");

  File f;
  ASSERT_EQ(os_open("C:\\DATA\\User.Dat", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, f), 0);
  char c = 0;
  std::size_t got = 0;
  ASSERT_EQ(os_read(f.fd(), &c, 1, got), 0);
  EXPECT_EQ(c, 'x');
  ::unsetenv("TARN_DRIVES");
}

TEST(RuntimeNames, FoldersAndCase) {
  testing::TempRuntime dir;
  std::string run = dir / "run";
  EXPECT_EQ(runtime_dir(), run);
  EXPECT_EQ(segment_path("\\SHAREMEM\\TarnDat.1"), run + "/shm/tarndat.1");
  EXPECT_EQ(segment_path("tarndat.1"), run + "/shm/tarndat.1");
  EXPECT_EQ(semaphore_path("\\SEM\\VORLAN\\MAIN.SEM"), run + "/sem/vorlan/main.sem");
  EXPECT_TRUE(fs::is_directory(run + "/sem/vorlan"));
  EXPECT_EQ(pipe_path("\\PIPE\\Node3"), run + "/pipe/node3");
  // Without the variable: "run" beside the installation, kept across a cd.
  pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("TARN_RUNTIME");
    bool ok = ::chdir(dir.path.c_str()) == 0 && runtime_dir() == fs::canonical(dir.path).string() + "/run" &&
              ::chdir("/") == 0 && runtime_dir() == fs::canonical(dir.path).string() + "/run";
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  for (const char* bad : {"", "\\SHAREMEM\\", "\\SHAREMEM\\..\\x", "a\\\\b", "a/b", "\\OTHER\\x"})
    EXPECT_EQ(segment_path(bad), "") << bad;
}

}  // namespace
}  // namespace platform
