// The archive types and the outside-program runner: the table from
// COMPRESS.LST with its limits, the commands of each kind, hostile file
// names that stay one argument, the time limit, and the host's real
// archivers testing, listing, commenting and extracting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/archive_types.h"
#include "common/outside_program.h"
#include "platform/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives the file's bytes as they stand. A file that cannot be opened gives an empty text, so a
// check for emptiness does not prove that the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ArchiveTypes, TheBuiltInCommandsOfEachKind) {
  // An empty list text leaves the built-ins alone, .ZIP first and .ARC second.
  archive_table t = compress_table_from("");
  ASSERT_EQ(t.types.size(), 2u);
  struct row {
    const char* name;
    int kind;
    const char* command;
  } rows[] = {
      {"/srv/a.b/X.ZIP", KIND_EXT, ".ZIP"},
      {"/srv/a.b/X.ZIP", KIND_EXTRACT, "unzip -p -C /srv/a.b/X.ZIP"},
      {"/srv/a.b/X.ZIP", KIND_CREATE, "zip -j -u /srv/a.b/X.ZIP"},
      {"/srv/a.b/X.ZIP", KIND_TEST, "unzip -tq /srv/a.b/X.ZIP"},
      {"/srv/a.b/X.ZIP", KIND_LIST, "unzip -l /srv/a.b/X.ZIP"},
      {"/srv/a.b/X.ZIP", KIND_COMMENT, "zip -z /srv/a.b/X.ZIP"},
      {"/srv/a.b/x.arc", KIND_EXT, ".ARC"},
      {"/srv/a.b/x.arc", KIND_EXTRACT, "arc p /srv/a.b/x.arc"},
      {"/srv/a.b/x.arc", KIND_CREATE, "arc u /srv/a.b/x.arc"},
      {"/srv/a.b/x.arc", KIND_TEST, "arc t /srv/a.b/x.arc"},
      {"/srv/a.b/x.arc", KIND_LIST, "arc l /srv/a.b/x.arc"},
      {"/srv/a.b/x.arc", KIND_COMMENT, ""},
      {"/srv/a.b/x.arc", 9, ""},
  };
  // The .arc rows for KIND_COMMENT and for kind 9 expect an empty text and not an empty optional:
  // the type is known, only the command is not there.
  for (const row& r : rows) {
    auto cmd = archive_cmd(t, r.name, r.kind);
    ASSERT_TRUE(cmd) << r.name << " kind " << r.kind;
    EXPECT_EQ(*cmd, r.command) << r.name << " kind " << r.kind;
  }
  // The extension is the name's own, after its last dot, compared whole.
  for (const char* none : {"/srv/a.b/X", "/srv/a.zip/X", "X.ZIPX", "X.ZI", "X.TXT", "ZIP"}) {
    // In "/srv/a.zip/X" the last dot belongs to a directory, so the name has no extension at all,
    // the same as plain "ZIP".
    EXPECT_FALSE(archive_cmd(t, none, KIND_TEST)) << none;
    EXPECT_EQ(is_archive(t, none), 0) << none;
  }
  EXPECT_EQ(is_archive(t, "a.b.c/Game.Tar.Zip"), 1);
}

TEST(ArchiveTypes, CompressListLimits) {
  // Ten types, a repeated one, a long extension, a header-less command
  // line, a ZIP with only its list command and an eleventh type.
  std::string text = "L=ignored before any header\r\n"
                     "  .ZIP: the zip type\r\n  L=myzip -v %s\r\n"
                     ".ZIP:\r\nL=second definition\r\n"
                     ".TOOLONGEXT:\r\nT=never\r\n";
  // Adds .T0 to .T8, which with .ZIP fill the ten places. The repeated .ZIP and the overlong
  // header before them must take no place, or .T8 would not fit and the lookup of A.T8 below would
  // find nothing.
  for (int i = 0; i < 9; ++i) text += ".T" + std::to_string(i) + ":\r\nT=tester" + std::to_string(i) + " %s\r\n";
  text += ".ELEVEN:\r\nT=eleven %s\r\n";
  archive_table t = compress_table_from(text);
  ASSERT_EQ(t.types.size(), 10u);
  EXPECT_EQ(t.types[0].ext, ".ZIP");
  // The first definition stands; the command line under the repeated header is dropped with it.
  EXPECT_EQ(t.types[0].command[KIND_LIST], "myzip -v %s");
  EXPECT_EQ(t.types[0].command[KIND_TEST], "") << "an eleventh header ends the loading before the built-ins";
  EXPECT_EQ(*archive_cmd(t, "A.T8", KIND_TEST), "tester8 A.T8");
  EXPECT_FALSE(archive_cmd(t, "A.ELEVEN", KIND_TEST));
  EXPECT_FALSE(archive_cmd(t, "A.TOOLONGEXT", KIND_TEST));
  EXPECT_FALSE(archive_cmd(t, "A.ARC", KIND_TEST)) << "no room was left for ARC";
  EXPECT_EQ(is_archive(t, "A.ARC"), 1) << "ARC is an archive all the same";

  // Fewer types: the ZIP type's empty commands come from the built-ins,
  // ARC is added, a long template is cut at 80 characters.
  t = compress_table_from(".zip:\nL=myzip -v %s\n.LZH:\nT=" + std::string(100, 'x') + "\n");
  // Two types come from the text and .ARC is appended behind them. The lower-case ".zip" header
  // counts as the ZIP type, so no second one is added.
  ASSERT_EQ(t.types.size(), 3u);
  EXPECT_EQ(t.types[0].command[KIND_LIST], "myzip -v %s");
  EXPECT_EQ(t.types[0].command[KIND_TEST], "unzip -tq %s");
  EXPECT_EQ(t.types[1].command[KIND_TEST].size(), 80u);
  EXPECT_EQ(t.types[2].ext, ".ARC");
}

TEST(OutsidePrograms, AHostileNameIsOneArgumentAndRunsNothing) {
  platform::testing::TempRuntime tmp;
  const fs::path dir = fs::path(tmp.path);
  // A shell would run touch in the first and last names and split the second at its semicolon. The
  // third would look like an option to the program.
  for (const char* name : {"A$(touch x).ZIP", "A;B.ZIP", "-d.ZIP", "A B `touch y`.ZIP"}) {
    // The template is split at its blanks before the name goes in, so even the name with blanks
    // leaves four words. In "%%s" the pair "%%" is taken first and gives "%", and the "s" after it
    // is plain text, which makes "%s" and not the name.
    std::vector<std::string> argv = template_argv("echo %s %% %%s", name);
    ASSERT_EQ(argv.size(), 4u) << name;
    // The "./" in front keeps the name pointing at the same file while its first character is no
    // longer '-'.
    std::string expect = name[0] == '-' ? std::string("./") + name : std::string(name);
    EXPECT_EQ(argv[1], expect);
    EXPECT_EQ(argv[2], "%");
    EXPECT_EQ(argv[3], "%s");
    outside_run how;
    how.cwd = dir.string();
    how.stdout_path = (dir / "out").string();
    archive_table t = compress_table_from("");
    // The two results are separate: rc is 0 because the program could be run, and the exit code is
    // not 0 because it found no archive of that name.
    outside_result r = run_outside(archive_argv(t, name, KIND_TEST), how);
    EXPECT_EQ(r.rc, 0) << name;
    EXPECT_NE(r.exit_code, 0) << name << ": no such archive";
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists(dir / "y"));
  EXPECT_FALSE(fs::exists(dir / "d"));
  std::size_t left = 0;
  // The file "out" takes the program's output, so it is the one entry that may be there.
  for (auto& e : fs::directory_iterator(dir)) left += e.path().filename() == "out" ? 0 : 1;
  EXPECT_EQ(left, 0u) << "the archiver made nothing";
}

TEST(OutsidePrograms, AProgramThatNeverEndsIsStoppedAtItsLimit) {
  outside_run how;
  // The program would sleep for 600 seconds. With a limit of 0.3 seconds, the bound of 10 seconds
  // below leaves room for a slow machine and still shows that the run did not wait for the end.
  how.time_limit_ms = 300;
  auto t0 = std::chrono::steady_clock::now();
  outside_result r = run_outside({"sleep", "600"}, how);
  EXPECT_TRUE(r.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  r = run_outside({"no-such-program-anywhere"}, how);
  EXPECT_NE(r.rc, 0);
  // The configured folder comes first, and "X.EXE" runs X.
  platform::testing::TempRuntime tmp;
  fs::path prog = fs::path(tmp.path) / "tool";
  std::ofstream(prog) << "#!/bin/sh\necho from the folder\n";
  // A file made by a stream has no execute permission, and the script cannot be started without
  // it.
  fs::permissions(prog, fs::perms::owner_all);
  // The same options are used again, so the 300 ms limit still holds for the script.
  how.program_dir = fs::path(tmp.path).string();
  how.stdout_path = (fs::path(tmp.path) / "out").string();
  r = run_outside({"TOOL.EXE"}, how);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_all(fs::path(tmp.path) / "out"), "from the folder\n");
}

// Gives each test a new folder with two files to pack, the built-in table and run options that
// work in that folder, so bare member names are found there. The options are shared by all runs of
// a test: a path set in them stays until it is set again or cleared.
class RealArchivers : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  fs::path dir;
  archive_table table = compress_table_from("");
  outside_run how;
  void SetUp() override {
    dir = fs::path(tmp.path);
    how.cwd = dir.string();
    std::ofstream(dir / "ReadMe.txt") << "the readme's bytes\n";
    std::ofstream(dir / "OTHER.TXT") << std::string(5000, 'o');
  }
  // Runs the table's command of one kind on the archive and returns the program's exit code, so
  // callers can expect success or failure. Output goes to "log" unless a file is named, and that
  // choice stays in the shared options afterwards.
  int run(int kind, const fs::path& archive, const std::string& out = "") {
    how.stdout_path = out.empty() ? (dir / "log").string() : out;
    outside_result r = run_outside(archive_argv(table, archive.string(), kind), how);
    EXPECT_EQ(r.rc, 0) << r.program;
    return r.exit_code;
  }
  // Writes the first half of the file's bytes to another file. A ZIP keeps its directory at the
  // end, so the half left over cannot pass the archiver's test.
  static void truncate(const fs::path& from, const fs::path& to) {
    std::string all = read_all(from);
    std::ofstream(to, std::ios::binary) << all.substr(0, all.size() / 2);
  }
};

TEST_F(RealArchivers, TestListCommentAndExtract) {
  for (const char* archive : {"T.ZIP", "T.ARC"}) {
    const fs::path a = dir / archive;
    // Packing: the C command with the file to pack behind it.
    for (const char* member : {"ReadMe.txt", "OTHER.TXT"}) {
      // The vector is built anew for each member, since the member's name is added to it. The
      // first pass makes the archive and the second adds to it.
      std::vector<std::string> argv = archive_argv(table, a.string(), KIND_CREATE);
      argv.push_back(member);
      how.stdout_path = (dir / "log").string();
      EXPECT_EQ(run_outside(argv, how).exit_code, 0) << read_all(dir / "log");
    }
    EXPECT_EQ(run(KIND_TEST, a), 0) << archive << read_all(dir / "log");
    // The prefix goes in front, giving BADT.ZIP, because the command is chosen by the extension at
    // the end of the name.
    truncate(a, dir / (std::string("BAD") + archive));
    EXPECT_NE(run(KIND_TEST, dir / (std::string("BAD") + archive)), 0) << archive;
    EXPECT_EQ(run(KIND_LIST, a, (dir / "list").string()), 0);
    std::string list = read_all(dir / "list");
    EXPECT_NE(list.find("OTHER.TXT"), std::string::npos) << list;
    // A member asked in another case streams its bytes to the file named.
    outside_result r = extract_member(table, a.string(), "README.TXT", (dir / "member").string(), how);
    EXPECT_EQ(r.exit_code, 0) << archive;
    EXPECT_EQ(read_all(dir / "member"), "the readme's bytes\n") << archive;
    r = extract_member(table, a.string(), "MISSING.TXT", (dir / "member").string(), how);
    // The file held the readme's bytes from the extraction before, so finding it empty shows that
    // the old contents were cleared even though no member matched.
    EXPECT_EQ(read_all(dir / "member"), "") << archive;
  }
  // The comment comes from a file on standard input.
  std::ofstream(dir / "zipcmt.1") << "Downloaded from the demo\n";
  how.stdin_path = (dir / "zipcmt.1").string();
  EXPECT_EQ(run(KIND_COMMENT, dir / "T.ZIP"), 0) << read_all(dir / "log");
  // Cleared so that the next program does not get the comment file as its input.
  how.stdin_path.clear();
  how.stdout_path = (dir / "comment").string();
  // The table has no command that prints an archive's comment, so the program is named directly.
  EXPECT_EQ(run_outside({"unzip", "-z", (dir / "T.ZIP").string()}, how).exit_code, 0);
  EXPECT_NE(read_all(dir / "comment").find("Downloaded from the demo"), std::string::npos);
}

TEST_F(RealArchivers, ASymbolicLinkMemberYieldsNoFilesBytes) {
  std::ofstream(dir / "secret") << "TOP SECRET CONTENT";
  fs::create_symlink(dir / "secret", dir / "LINK.TXT");
  how.stdout_path = (dir / "log").string();
  // The option -y stores the link itself; without it zip would pack the bytes of the file behind
  // the link and the test would prove nothing.
  ASSERT_EQ(run_outside({"zip", "-y", (dir / "L.ZIP").string(), "LINK.TXT"}, how).exit_code, 0) << read_all(dir / "log");
  // The link is removed so that the check below can find only one that the extraction made. The
  // file it points to stays, so following the link would still show its text.
  fs::remove(dir / "LINK.TXT");
  (void)extract_member(table, (dir / "L.ZIP").string(), "LINK.TXT", (dir / "member").string(), how);
  EXPECT_EQ(read_all(dir / "member").find("TOP SECRET"), std::string::npos) << read_all(dir / "member");
  EXPECT_FALSE(fs::exists(dir / "LINK.TXT")) << "nothing is written where the archive says";
  // A member name that begins with '-' is a name, not an option.
  std::ofstream(dir / "-x") << "dash";
  std::vector<std::string> argv = archive_argv(table, (dir / "D.ZIP").string(), KIND_CREATE);
  // Given as "./-x" the name is no option to zip, and the -j in the create command drops the path,
  // so the member is stored as "-x".
  argv.push_back("./-x");
  ASSERT_EQ(run_outside(argv, how).exit_code, 0);
  EXPECT_EQ(extract_member(table, (dir / "D.ZIP").string(), "-x", (dir / "member").string(), how).exit_code, 0);
  EXPECT_EQ(read_all(dir / "member"), "dash");
}

}  // namespace
