// maketarn run as the sysop runs it, each test in a directory of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/node_config.h"

namespace fs = std::filesystem;

namespace {

// Each test writes STARTUP files into a fresh temporary directory, runs maketarn there through a
// shell, and judges the run by its exit code, its standard output and the files it leaves. The
// input is mostly a demo file, with put_line changing one line where a fault or a gap is wanted. A
// compile that succeeds removes STARTUP.n and leaves TARNINIT.n, so a test that compiles again
// must write STARTUP.n again first. Records are compared as whole files, byte for byte.
const fs::path SRC = TARN_SOURCE_DIR;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binary mode keeps CR LF pairs and NUL bytes as they are given. The stream closes on return, so
// the data is in the file before a program started next can read it.
void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

struct run_result {
  // Stays -1 when the shell could not be started or did not end by an ordinary exit, so it can
  // match no exit code a test expects.
  int code = -1;
  std::string out;
};

class MaketarnDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so it needs a string of its own that
    // can be changed. The directory starts out open to its owner alone.
    std::string t = (fs::temp_directory_path() / "maketarn_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken away the right to write here, and without that right the entries could
    // not be deleted. The error code keeps a failure in the cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // Runs maketarn in the test directory; PREFIX goes before the program
  // (another user, for example).
  run_result run(const std::string& args, const std::string& prefix = "") {
    // The program works on names relative to its current directory, hence the cd; if that fails,
    // && keeps maketarn from running elsewhere. ARGS stays unquoted so that "1 2" arrives as two
    // arguments and "" as none. Standard error is not redirected, so it does not appear in out.
    std::string cmd = "cd '" + dir_.string() + "' && " + prefix + " '" MAKETARN_BIN "' " + args;
    run_result r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The output is read to its end first, so the program cannot block on a full pipe while pclose
    // waits for it. pclose answers a wait status, from which the exit code must be taken.
    int st = pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

  fs::path at(const std::string& name) const { return dir_ / name; }
  bool exists(const std::string& name) const { return fs::exists(at(name)); }
  // Counts files and directories alike, whatever their names, so a temporary file left behind
  // shows up without the test knowing what it is called.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

std::string demo(int node) { return read_file(SRC / "demo" / "bbs" / ("STARTUP." + std::to_string(node))); }

// Replaces the line beginning with KEY by LINE (removes it when LINE is
// empty; appends LINE when no line has KEY).  Answers the number of the
// line that LINE now is.
int put_line(std::string& text, const std::string& key, const std::string& line) {
  // KEY counts only at the start of a line: "ACTIVE:" inside another line is passed over. The
  // first such line is taken.
  std::size_t at = text.starts_with(key) ? 0 : text.find("\n" + key);
  if (at == std::string::npos) {
    if (!text.empty() && text.back() != '\n') text += "\n";
    text += line + "\n";
    // The text now ends in a newline, so the number of newlines is the number of the last line:
    // "A\nB" with C appended becomes "A\nB\nC\n", and the answer is 3.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // find answered the position of the newline in front; the line itself starts one further.
  if (at != 0) ++at;
  // The newlines before the line, plus one: for B in "A\nB\n" one newline comes before it, so the
  // answer is 2.
  int number = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
  std::size_t end = text.find('\n', at);
  // The count takes in the closing newline, so removing a line leaves no blank one and the lines
  // after it move up by one. A replacement leaves the numbers of the other lines as they were.
  text.replace(at, end - at + 1, line.empty() ? "" : line + "\n");
  return number;
}

// A compiling run prints this even when it finds no STARTUP file. A listing gives its version in
// ";" lines instead, so that it can be compiled again.
const std::string BANNER_RUN = "\r\nMAKETARN v6.00D2\r\n\r\n";

}  // namespace

// ---- round trip ----

struct round_trip_case {
  const char* name;
  fs::path source;
  // The source is copied to STARTUP.<node> whatever its own name is, so STARTUP.full can serve as
  // node 5.
  int node;
};

// googletest finds this by the argument's type; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const round_trip_case& c, std::ostream* os) { *os << c.name; }

// MaketarnDir is a test fixture already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RoundTrip : public MaketarnDir, public ::testing::WithParamInterface<round_trip_case> {};

// Compiles the source, lists the record, compiles the listing and compares the two records. A
// keyword that the listing drops or words differently shows up as a changed record or as a syntax
// error.
TEST_P(RoundTrip, ListingCompilesIntoTheSameRecord) {
  const auto& rc = GetParam();
  std::string startup = "STARTUP." + std::to_string(rc.node);
  std::string tarninit = "TARNINIT." + std::to_string(rc.node);
  write_file(at(startup), read_file(rc.source));
  run_result first = run(std::to_string(rc.node));
  ASSERT_EQ(first.code, 0) << first.out;
  ASSERT_TRUE(exists(tarninit)) << first.out;
  EXPECT_FALSE(exists(startup));
  std::string record = read_file(at(tarninit));
  ASSERT_EQ(record.size(), NODE_CONFIG_SIZE);
  // The version stands from byte 1 on with its closing NUL: six characters and the NUL make the
  // seven bytes compared.
  EXPECT_EQ(record.substr(1, 7), std::string("6.00D2\0", 7));

  run_result listing = run("-" + std::to_string(rc.node));
  ASSERT_EQ(listing.code, 0) << listing.out;
  EXPECT_TRUE(listing.out.starts_with("; MAKETARN v6.00D2\r\n;\r\n;\r\n; DATA as extracted from TARNINIT."));
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    // getline has removed the LF but not the CR, so a line may have 98 characters of text: with CR
    // and LF that makes 100.
    EXPECT_LE(line.size() + 1, 100u) << line;  // with its LF: the reader takes it whole
    EXPECT_TRUE(line.ends_with("\r")) << line;
  }
  write_file(at(startup), listing.out);
  run_result second = run(std::to_string(rc.node));
  ASSERT_EQ(second.code, 0) << second.out;
  // The first record is still in place, so equal records alone would not show that the listing was
  // compiled. The error count and the vanished STARTUP file do.
  EXPECT_NE(second.out.find("Syntax Errors: 0\r\n"), std::string::npos) << second.out;
  EXPECT_FALSE(exists(startup)) << second.out;
  // A plain comparison inside EXPECT_TRUE keeps thousands of binary bytes out of the failure
  // message; EXPECT_EQ would print both records.
  EXPECT_TRUE(read_file(at(tarninit)) == record) << "record changed after list and re-read";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTrip,
    ::testing::Values(round_trip_case{"pipe", SRC / "demo/bbs/STARTUP.1", 1},
                      round_trip_case{"serial", SRC / "demo/bbs/STARTUP.2", 2},
                      round_trip_case{"console", SRC / "demo/bbs/STARTUP.17", 17},
                      round_trip_case{"every_keyword", SRC / "tests/maketarn/fixtures/STARTUP.full", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The same file as editors save it: CR LF line ends, a UTF-8 byte-order
// mark in front.  Each compiles into the record of the plain file, and the
// listing of it compiles back into that record.
TEST_F(MaketarnDir, SavedFormsCompileIntoTheSameRecord) {
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string plain = demo(1);
  write_file(at("STARTUP.1"), plain);
  ASSERT_EQ(run("1").code, 0);
  const std::string record = read_file(at("TARNINIT.1"));
  ASSERT_EQ(record.size(), NODE_CONFIG_SIZE);

  const struct { const char* name; std::string text; } forms[] = {
      {"CR LF", crlf(plain)}, {"mark", bom + plain}, {"mark and CR LF", bom + crlf(plain)}};
  for (const auto& f : forms) {
    // The record of the round before must go, or a form that fails to compile would pass on the
    // old one.
    fs::remove(at("TARNINIT.1"));
    write_file(at("STARTUP.1"), f.text);
    run_result r = run("1");
    EXPECT_EQ(r.code, 0) << f.name << "\n" << r.out;
    EXPECT_NE(r.out.find("Syntax Errors: 0\r\n"), std::string::npos) << f.name << "\n" << r.out;
    EXPECT_FALSE(exists("STARTUP.1")) << f.name;
    EXPECT_TRUE(read_file(at("TARNINIT.1")) == record) << f.name << ": another record";
  }
  run_result listing = run("-1");
  ASSERT_EQ(listing.code, 0);
  write_file(at("STARTUP.1"), listing.out);  // the listing's own lines end in CR LF
  ASSERT_EQ(run("1").code, 0);
  EXPECT_TRUE(read_file(at("TARNINIT.1")) == record);
}

// ---- bad input: the message, the ending, nothing written ----

struct bad_case {
  const char* name;
  std::string key, line;   // line replaced (or appended) in the demo file
  std::string message;     // "%d" stands for the line number
  // Syntax errors are counted and only skip the node, so the run still ends with 0. An error that
  // ends the run gives 1.
  int exit_code;
  // 0 together with exit code 1 means that every line was read without complaint and the check of
  // the whole file failed afterwards.
  int syntax_errors;       // -1: no summary line (the run ended first)
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class BadInput : public MaketarnDir, public ::testing::WithParamInterface<bad_case> {};

TEST_P(BadInput, MessageEndingAndNothingWritten) {
  const auto& bc = GetParam();
  std::string text = demo(1);
  int number = put_line(text, bc.key, bc.line);
  write_file(at("STARTUP.1"), text);
  // A block of Z's is unlike any compiled record, so even a rewrite with valid data would be
  // noticed.
  const std::string old_record(NODE_CONFIG_SIZE, 'Z');
  write_file(at("TARNINIT.1"), old_record);

  run_result r = run("1");
  std::string want = bc.message;
  // Only messages about a single line carry "%d"; the others are looked for as they stand.
  if (auto p = want.find("%d"); p != std::string::npos) want.replace(p, 2, std::to_string(number));
  EXPECT_NE(r.out.find(want), std::string::npos) << "want: " << want << "\n" << r.out;
  EXPECT_EQ(r.code, bc.exit_code) << r.out;
  // The dash belongs to the search: error messages name STARTUP.1 too, but only the summary line
  // follows it with " - ".
  std::string summary = "STARTUP.1 - ";
  if (bc.syntax_errors < 0) {
    EXPECT_EQ(r.out.find(summary), std::string::npos) << r.out;
  } else {
    EXPECT_NE(r.out.find("Syntax Errors: " + std::to_string(bc.syntax_errors) + "\r\n"),
              std::string::npos) << r.out;
  }
  EXPECT_TRUE(read_file(at("TARNINIT.1")) == old_record);
  EXPECT_EQ(read_file(at("STARTUP.1")), text);
  // The two are STARTUP.1 and the old TARNINIT.1.
  EXPECT_EQ(entries(), 2u);  // no temporary file left behind
}

// The limits are tried one step beyond: 81 characters where 80 fit, and 4294967296 where
// 4294967295 is the highest. An unknown key such as NO_SUCH is appended, and the empty line for
// BBS_NAME removes the keyword. The menu letter is typed as a small m and still collides with the
// M of MAINMENU_MSG, so letters are compared without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Families, BadInput,
    ::testing::Values(
        bad_case{"unknown_keyword", "NO_SUCH:", "NO_SUCH: 1",
                 "Error, line %d: Unrecognized Keyword in STARTUP.1\r\n", 0, 1},
        bad_case{"lower_case_keyword", "ACTIVE:", "active: y",
                 "Error, line %d: Unrecognized Keyword in STARTUP.1\r\n", 0, 1},
        bad_case{"value_out_of_range", "WAITCARRIER:", "WAITCARRIER: 4",
                 "Error, line %d: Invalid WAITCARRIER in STARTUP.1\r\n", 0, 1},
        bad_case{"modem_string_too_long", "STARTUP2:", "STARTUP2: " + std::string(81, 'S'),
                 "Error, line %d: STARTUP2 definition exceeds 80 chars in STARTUP.1\r\n", 0, 1},
        bad_case{"system_number_too_big", "PARENT_SERNUM:", "PARENT_SERNUM: 4294967296",
                 "Error, line %d: PARENT_SERNUM out of range (1-4294967295) in STARTUP.1\r\n", 0, 1},
        bad_case{"bad_menu_statement", "MSGMENU_READ:", "MSGMENU_READ: R10,Read",
                 "Error, line %d: Invalid MSGMENU_ statement in STARTUP.1\r\n", 0, 1},
        bad_case{"wrong_node", "NODE:", "NODE: 2",
                 "Error, line %d: STARTUP.1 does not match NODE 2\r\n", 0, 1},
        bad_case{"result_code_too_long", "RC_9600:", "RC_9600: 1234",
                 "Error: RC_xxxx exceeds maximum string length of 3 in STARTUP.1\r\n", 1, -1},
        bad_case{"erc_code_too_long", "ERCA_12000:", "ERCA_12000: 1234",
                 "Error: RC_xxxx exceeds maximum string length of 3 in STARTUP.1\r\n", 1, -1},
        bad_case{"relative_path", "PROGRAM_DIR:", "PROGRAM_DIR: bbs",
                 "Error: No Drive letter in parameter \"bbs\"\r\n", 1, 0},
        bad_case{"duplicate_menu_letter", "MAINMENU_FILE:", "MAINMENU_FILE: m,10,Files",
                 "Error: File STARTUP.1: Duplicate menu selection letters:\r\n"
                 "       MAINMENU_MSG: M\r\n       MAINMENU_FILE: M\r\n", 1, 0},
        bad_case{"missing_required", "BBS_NAME:", "",
                 "Error: Missing BBS_NAME in STARTUP.1\r\n", 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the run as a whole ----

TEST_F(MaketarnDir, MissingStartupIsSkippedSilently) {
  run_result r = run("3");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, BANNER_RUN);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(MaketarnDir, AllNodesWithNamesInAnyCase) {
  std::string one = demo(1);
  put_line(one, "TARN_VERSION:", "");  // the record carries the version anyway
  write_file(at("STARTUP.1"), one);
  // A name in small letters is found as well; the new record is still called TARNINIT.17, in
  // capitals.
  write_file(at("startup.17"), demo(17));
  run_result r = run("");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with(BANNER_RUN));
  EXPECT_TRUE(exists("TARNINIT.1"));
  EXPECT_TRUE(exists("TARNINIT.17"));
  // Both STARTUP files are used up, so just the two records remain.
  EXPECT_EQ(entries(), 2u);
  EXPECT_EQ(read_file(at("TARNINIT.1")).substr(1, 7), std::string("6.00D2\0", 7));
  // An existing file is replaced under the name it has.
  write_file(at("STARTUP.1"), demo(1));
  fs::rename(at("TARNINIT.1"), at("tarninit.1"));
  EXPECT_EQ(run("1").code, 0);
  EXPECT_TRUE(exists("tarninit.1"));
  // On a file system that tells case apart, a new TARNINIT.1 beside tarninit.1 would make three.
  EXPECT_EQ(entries(), 2u);
  EXPECT_EQ(fs::file_size(at("tarninit.1")), NODE_CONFIG_SIZE);
}

TEST_F(MaketarnDir, SyntaxErrorsSkipTheNodeButCheckErrorsEndTheRun) {
  std::string bad = demo(1);
  // The value is refused while the line is read, so node 1 is skipped, node 2 is still compiled
  // and the run ends with 0.
  put_line(bad, "ACTIVE:", "ACTIVE: maybe");
  write_file(at("STARTUP.1"), bad);
  std::string two = demo(2);
  write_file(at("STARTUP.2"), two);
  run_result r = run("");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(exists("TARNINIT.1"));
  EXPECT_TRUE(exists("STARTUP.1"));
  EXPECT_TRUE(exists("TARNINIT.2"));

  std::string unchecked = demo(1);
  // A relative path passes the reading and fails in the check that follows. That ends the run with
  // 1 before node 2, so STARTUP.2 is not even named in the output.
  put_line(unchecked, "SESSION_DIR:", "SESSION_DIR: data");
  write_file(at("STARTUP.1"), unchecked);
  // The first run used up STARTUP.2 and left its record. The file is put back and the record
  // removed, so that a missing TARNINIT.2 shows the node was not reached.
  write_file(at("STARTUP.2"), two);
  fs::remove(at("TARNINIT.2"));
  r = run("");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out.find("STARTUP.2"), std::string::npos) << r.out;
  EXPECT_FALSE(exists("TARNINIT.2"));
}

TEST_F(MaketarnDir, CommandLine) {
  // The text is the whole output and is compared exactly, so a changed letter or line end in a
  // message fails here. Two arguments give no output at all, not even the banner, and exit code 0.
  struct { const char* args; int code; const char* text; } cases[] = {
      {"0", 1, "\r\nMAKETARN v6.00D2\r\n\r\nError - \"MAKETRN x\"   'x' must be one of 1 - 17\r\n\r\n"},
      {"18", 1, "\r\nMAKETARN v6.00D2\r\n\r\nError - \"MAKETRN x\"   'x' must be one of 1 - 17\r\n\r\n"},
      {"-18", 1, "MAKETARN v6.00D2\r\nError - \"MAKETRN -x\"   'x' must be one of 1 - 17\r\n\r\n"},
      {"x", 1,
       "MAKETARN v6.00D2\r\nSyntax:\r\n\r\n"
       "        MAKETARN      - makes TARNINIT.? from STARTUP.? files\r\n"
       "        MAKETARN  x   - makes TARNINIT.x from STARTUP.x\r\n"
       "        MAKETARN -x   - displays TARNINIT.x in STARTUP.x format\r\n\r\n"},
      {"1 2", 0, ""},
  };
  for (const auto& c : cases) {
    run_result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out, c.text) << c.args;
  }
}

// The listing checks in this order: the file exists, it has the full length, its version fits.
// Each step gets past the check before it and fails in the next.
TEST_F(MaketarnDir, ListingRefusesWhatIsNoRecord) {
  run_result r = run("-4");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "; MAKETARN v6.00D2\r\n;\r\nError: File \"tarninit.4\" not found!\r\n");
  // One byte short of a record: 14522 where the message asks for 14523.
  write_file(at("TARNINIT.4"), std::string(NODE_CONFIG_SIZE - 1, '\0'));
  r = run("-4");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error - \"tarninit.4\" is not 14523 bytes in length!\r\n"), std::string::npos);
  std::string other(NODE_CONFIG_SIZE, '\0');
  // The six characters fill bytes 1 to 6, and the NUL at byte 7 ends the version, so the message
  // can quote it as 5.01A1.
  other.replace(1, 6, "5.01A1");
  write_file(at("TARNINIT.4"), other);
  r = run("-4");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Version Error: TARNINIT.4 is for v5.01A1 - MAKETARN.EXE is for v6.00D2\r\n"),
            std::string::npos);
}

// ---- hostile input ----

TEST_F(MaketarnDir, JunkLongLinesAndEmptyFilesAreReported) {
  // With a fixed seed this generator gives the same numbers everywhere, so a failure can be
  // repeated.
  std::mt19937 rng(42);
  std::string junk(64 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  write_file(at("STARTUP.1"), junk);
  run_result r = run("1");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Unrecognized Keyword in STARTUP.1"), std::string::npos);
  EXPECT_FALSE(exists("TARNINIT.1"));

  // The name is cut into pieces of at most 100 bytes that each count as a line, and the length
  // error belongs to the first, which carries the keyword. Again only syntax errors arise, hence
  // exit code 0.
  write_file(at("STARTUP.1"), "BBS_NAME: " + std::string(1024 * 1024, 'x') + "\n");
  r = run("1");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Error, line 1: BBS_NAME definition exceeds 40 chars in STARTUP.1\r\n"),
            std::string::npos);
  // 1048586 bytes in lines of at most 100.
  EXPECT_NE(r.out.find("STARTUP.1 - 10486 lines read"), std::string::npos);
  EXPECT_FALSE(exists("TARNINIT.1"));

  // With no lines there is no syntax error, so the check of the whole file runs. It stops at the
  // first keyword missed, ACTIVE, and ends the run with 1.
  write_file(at("STARTUP.1"), "");
  r = run("1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("STARTUP.1 - 0 lines read, Syntax Errors: 0\r\n"
                       "Error: Missing ACTIVE in STARTUP.1\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(exists("STARTUP.1"));
  EXPECT_FALSE(exists("TARNINIT.1"));
}

TEST_F(MaketarnDir, UnwritableDirectoryKeepsStartup) {
  write_file(at("STARTUP.1"), demo(1));
  // The other user must be able to enter the directory and read STARTUP.1, so that creating the
  // record is the only thing refused. Without this the run would fail earlier, for another reason.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(at("STARTUP.1"), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
  // As root the directory's mode stops nobody: run as the unprivileged user.
  std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  // An ordinary user owns the directory, so here the owner's own right to write has to go.
  if (geteuid() != 0) fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  run_result r = run("1", as);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("Error creating file \"TARNINIT.1\"\r\n"), std::string::npos) << r.out;
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(exists("STARTUP.1"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(MaketarnDir, FailedWriteLeavesNothingHalfDone) {
  write_file(at("STARTUP.1"), demo(1));
  // The directory stays writable, so the temporary file can be created and the run gets further
  // than in the test above. It fails only when that file is to take its final name, and with a
  // different message.
  fs::create_directory(at("TARNINIT.1"));  // the rename over it must fail
  run_result r = run("1");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR writing configuration file \"TARNINIT.1\"\r\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(exists("STARTUP.1"));
  EXPECT_TRUE(fs::is_directory(at("TARNINIT.1")));
  // STARTUP.1 and the directory in the record's place: the temporary file was removed after the
  // failed rename.
  EXPECT_EQ(entries(), 2u);
}
