/*
 * Checks the wildcard matcher, the DOS path mapping and the names of runtime objects. The matcher
 * is held against a hand-written table, a slow recursive model over every short mask, and masks
 * that make backtracking expensive. The path tests build small trees in a temporary directory and
 * point TARN_DRIVES at them, so the variable has to be set before the first path call.
 */
#include "platform/path.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/runtime.h"
#include "platform/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Several rows turn on the split at the last dot: *.TXT misses txt because a name without a dot
// has an empty extension, and *. accepts readme for the same reason.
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

// The rules by their definition, tried one way after another: '*' any run,
// '?' one character or, once the name is used up, nothing when only '?'
// follow.
bool by_definition(std::string_view p, std::string_view n) {
  if (p.empty()) return n.empty();
  if (p[0] == '*') {
    // Tries every length for the '*', from nothing to the whole rest. The cost grows steeply with
    // the number of stars, so this model suits short words only.
    for (std::size_t i = 0; i <= n.size(); ++i)
      if (by_definition(p.substr(1), n.substr(i))) return true;
    return false;
  }
  if (n.empty()) return p.find_first_not_of('?') == std::string_view::npos;
  // Only the name is raised to capitals, so the mask must already be written in them.
  return (p[0] == '?' || p[0] == std::toupper(static_cast<unsigned char>(n[0]))) &&
         by_definition(p.substr(1), n.substr(1));
}

// Every word of up to MAX letters from ABC.
std::vector<std::string> words(std::string_view abc, std::size_t max) {
  std::vector<std::string> out{""};
  // The list grows while it is read: each word shorter than MAX adds its extensions at the end.
  // Words come out by length, so the first of full length ends the loop; ab with 2 gives "", a, b,
  // aa, ab, ba, bb.
  for (std::size_t i = 0; out[i].size() < max; ++i)
    for (char c : abc) out.push_back(out[i] + c);
  return out;
}

// Three mask letters and two name letters up to length 6 give 1093 masks and 127 names, about
// 139,000 pairs.
TEST(Wildcards, EveryShortMaskAsDefined) {
  for (const std::string& p : words("A?*", 6))
    for (const std::string& n : words("ab", 6))
      ASSERT_EQ(wildcard_match(p, n), by_definition(p, n)) << p << " vs " << n;
}

TEST(Wildcards, HostileMasksTakeMilliseconds) {
  std::string stars_8, stars_60;
  for (int i = 0; i < 8; ++i) stars_8 += "*A";
  for (int i = 0; i < 60; ++i) stars_60 += "*A";
  // No name holds a B, so the masks with *B must fail. The last row has to match in both halves:
  // 60 stars with A need at least 60 of the 120 letters, and the '?' one more.
  const struct { std::string mask, name; bool match; } cases[] = {
      {stars_8 + "*B", std::string(60, 'a'), false},
      {stars_60 + "*B", std::string(255, 'a'), false},
      {stars_60 + "*", std::string(255, 'a'), true},
      {stars_60 + "*B." + stars_60 + "?", std::string(120, 'a') + "." + std::string(120, 'a'), false},
      {stars_60 + "*." + stars_60 + "?", std::string(120, 'a') + "." + std::string(120, 'a'), true},
  };
  for (const auto& c : cases) {
    // Processor time, which a loaded machine does not stretch.
    std::clock_t start = std::clock();
    bool hit = wildcard_match(c.mask, c.name);
    double took = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(hit, c.match) << c.mask;
    // Well under a millisecond; the backtracking matcher took 82 s for the
    // first.
    ASSERT_LT(took, 0.05) << c.mask.size() << "-byte mask";
  }
}

TEST(DosPaths, DriveTableAndCase) {
  testing::TempRuntime dir;
  fs::create_directories(dir / "bbs/data");
  std::ofstream(dir / "bbs/data/USER.DAT") << "x";
  ::setenv("TARN_DRIVES", ("D=/nowhere;c=" + dir.path + "/bbs/").c_str(), 1);

  // The table entry has a small c and a closing slash; neither may show in the result.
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

// Neither "..", a link nor the letters' case leads out of a directory.
TEST(DosPaths, InsideADirectoryAfterDotsLinksAndCase) {
  testing::TempRuntime dir;
  fs::create_directories(dir / "bbs/text/display");
  fs::create_directories(dir / "bbs/data");
  std::ofstream(dir / "bbs/data/USER.DAT") << "x";
  // The link lies inside the display directory but leads to data, so a path through it must count
  // as outside.
  fs::create_symlink(dir / "bbs/data", dir / "bbs/text/display/link");
  ::setenv("TARN_DRIVES", ("c=" + dir.path + "/bbs").c_str(), 1);
  // In the row with NEW the look-up stops at the missing directory, and the dots after it still
  // have to be worked out.
  const struct {
    const char* path;
    bool inside;
  } table[] = {
      {"C:\\TEXT\\DISPLAY\\MENU.BBS", true},           {"c:\\text\\display\\new\\x.bbs", true},
      {"C:\\TEXT\\DISPLAY\\..\\..\\DATA\\USER.DAT", false}, {"C:\\TEXT\\DISPLAY\\LINK\\USER.DAT", false},
      {"C:\\TEXT\\DISPLAY\\NEW\\..\\..\\..\\DATA\\USER.DAT", false}, {"C:\\TEXT\\DISPLAY", false},
      {"C:\\TEXT\\DISPLAYX\\A", false},                {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& c : table) EXPECT_EQ(path_inside(c.path, "C:\\Text\\Display\\"), c.inside) << c.path;
  // The temporary directory may itself be reached through a link, so the expected path is made
  // canonical too.
  EXPECT_EQ(real_path("C:\\TEXT\\DISPLAY\\LINK\\user.dat"), (fs::canonical(dir.path) / "bbs/data/USER.DAT").string());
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
  // The child has its own environment and working directory, so its changes do not reach the other
  // tests. It leaves through _exit, which skips the exit handlers it shares with the test program.
  if (child == 0) {
    ::unsetenv("TARN_RUNTIME");
    bool ok = ::chdir(dir.path.c_str()) == 0 && runtime_dir() == fs::canonical(dir.path).string() + "/run" &&
              ::chdir("/") == 0 && runtime_dir() == fs::canonical(dir.path).string() + "/run";
    ::_exit(ok ? 0 : 1);
  }
  // Starts as a failure, so a waitpid that delivers nothing cannot pass.
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  // An empty name, an empty or ".." component, a '/' and a folder other than SHAREMEM are each
  // refused with "".
  for (const char* bad : {"", "\\SHAREMEM\\", "\\SHAREMEM\\..\\x", "a\\\\b", "a/b", "\\OTHER\\x"})
    EXPECT_EQ(segment_path(bad), "") << bad;
}

}  // namespace
}  // namespace platform
