// tarnexec run as the operator runs it, each test in a directory of its
// own holding a node configuration and its databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/filebase_rec.h"
#include "common/msgbase_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/vln_scramble.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;
using tools::testing::RunResult;
using tools::testing::slurp;
using tools::testing::spit;

namespace {

// Tests put this in front of the expected standard output. Output equal to the banner alone means
// that no database was processed.
const std::string BANNER = "TARNEXEC - Version 6.00D2\r\n\r\n";

// Each test has a temporary directory with TARNINIT.1 and a set of empty databases below data.
// Most tests write a script with run_script and compare the exit code, both outputs and sometimes
// the .snp listing or the log; files stay in place between the runs of one test.
class Tarnexec : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "tarnexec_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    fs::create_directory(dir_ / "data");
    // Empty files are enough for the databases to open, and with no records in them the tests look
    // at loading, headers and messages. user.key belongs to the set because the USER database is
    // refused without it.
    for (const char* db : {"user.dat", "user.key", "file.dat", "msg.dat", "rje.dat", "usechart.dat"})
      spit(at("data/" + std::string(db)), "");
    config("TARNINIT.1", dir_.string(), at("data"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A node configuration of node 1 with its program and data directories.
  void config(const std::string& name, const std::string& program_dir, const std::string& data_dir) {
    // An existing configuration of the same name is replaced, which a test may use to change
    // TARNINIT.1. The directories are stored as text only, so they need not exist yet.
    node_config cfg{};
    std::memcpy(cfg.TARN_VERSION, TARN_VERSION_TEXT, sizeof TARN_VERSION_TEXT);
    cfg.NODE = 1;
    (void)set_config_text(cfg.PROGRAM_DIR, program_dir);
    (void)set_config_text(cfg.SESSION_DIR, data_dir);
    // ASSERT leaves only this helper; the calling test goes on after a failure here.
    ASSERT_EQ(save_node_config(at(name), cfg), 0u);
  }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // The program runs inside the test's directory, so relative names in arguments, scripts and base
  // records are looked up there.
  RunResult run(const std::vector<std::string>& args) {
    return tools::testing::run_tool("tarnexec", args, dir_.string(),
                                    {"TARN_RUNTIME=" + at("run")});
  }
  // Writes SCRIPT as DEMO.VEX and runs it.
  RunResult run_script(const std::string& script, std::vector<std::string> more = {}) {
    // Each call overwrites DEMO.VEX. The script name is put in front of the further arguments, as
    // tarnexec takes it first.
    spit(at("DEMO.VEX"), script);
    more.insert(more.begin(), "demo");
    return run(more);
  }

  fs::path dir_;
};

// The header group every script below starts with.
const std::string GROUP =
    "#config_file: tarninit.1\r\n"
    "#log_file: report\r\n";

}  // namespace

// The syntax text goes to standard output even though the exit code is 1.
TEST_F(Tarnexec, WithoutArgumentsShowsTheSyntax) {
  RunResult r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, BANNER +
                       "\r\nSyntax:  TARNEXEC  [d:][path]filename[.ext]  [userid]  [@datafile]\r\n\r\n"
                       "\r\n         Default filename extension is .VEX (Vorlan EXecutable)\r\n\r\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Tarnexec, UnrecognizedStatementGivesItsLineAsTheListingNumbersIt) {
  // Comments, empty lines and the EQUATE have no number. Counting starts at #CONFIG_FILE, so
  // #START is 4, #STOP is 6, and the statement left outside the block is 7.
  RunResult r = run_script(
      "! Counts nothing yet\r\n"
      "equate: count = @tally1\r\n"
      "#CONFIG_FILE: TARNINIT.1   ! the node\r\n"
      "\r\n"
      "! the log\r\n"
      "#LOG_FILE: report\r\n"
      "#DATABASE: USER\r\n"
      "#START\r\n"
      "count = count + 1\r\n"
      "#STOP\r\n"
      "count = 5\r\n");
  EXPECT_EQ(r.code, 1);
  // The USER block is complete and runs before the stray statement behind it is reported.
  EXPECT_EQ(r.out, BANNER + "\r\nProcessing USER database\r\n                              \r\r\n\r\n");
  EXPECT_EQ(r.err, "Error - Unrecognized statement in line 7\r\n");
  // The listing shows the script as loaded: in upper case, without blanks and trailing comments,
  // and with the equated name replaced by @TALLY1.
  EXPECT_EQ(slurp(at("DEMO.snp")),
            "1: #CONFIG_FILE:TARNINIT.1\r\n2: #LOG_FILE:REPORT\r\n3: #DATABASE:USER\r\n"
            "4: #START\r\n5: @TALLY1=@TALLY1+1\r\n6: #STOP\r\n7: @TALLY1=5\r\n");

  // The fifth statement, behind comments and an EQUATE that are not counted.
  r = run_script("! one\r\n! two\r\nequate: count = @tally1\r\n" + GROUP +
                 "#database: rje\r\n! three\r\n#database: user\r\ncount = 1\r\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "Error - Unrecognized statement in line 5\r\n");
  const std::string listing = slurp(at("DEMO.snp"));
  EXPECT_NE(listing.find("\r\n5: @TALLY1=1\r\n"), std::string::npos) << listing;
}

// The error a listing was to number is shown though the listing cannot
// be written.
TEST_F(Tarnexec, AnUnwritableListingStillShowsTheErrorItNumbers) {
  // A directory in the listing's place cannot be opened for writing, and the file inside keeps it
  // from being removed as an empty one.
  fs::create_directory(at("DEMO.snp"));
  spit(at("DEMO.snp/held"), "");
  RunResult r = run_script(GROUP + "count = 5\r\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("<< Error "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" creating SNAP file \"DEMO.snp\" >>"), std::string::npos) << r.err;
  // The script's own error must come last, after the one about the listing, whose error number is
  // left open.
  EXPECT_TRUE(r.err.ends_with("Error - Unrecognized statement in line 3\r\n")) << r.err;
}

// A file's download password is no text a script may copy and print.
TEST_F(Tarnexec, PasswordUsesAreCheckedAtLoadInFileAndUserBlocks) {
  RunResult r = run_script(GROUP + "#database: file\r\n#start\r\n@string1 = @password\r\nlog(@string1)\r\n#stop\r\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "Error - @PASSWORD can only be compared with == or != or given a new value in line 5\r\n");
  // A new password given in a block on one line, as on several lines.
  for (const char* db : {"file", "user"}) {
    // The databases are empty, so exit code 0 shows that the assignment passes the check at load,
    // not that a password was changed.
    r = run_script(GROUP + "#database: " + db + "\r\n#start\r\nif (@thisrec == 0) { @password = \"new\" }\r\n#stop\r\n");
    EXPECT_EQ(r.code, 0) << db << ": " << r.err;
  }
}

// A group without a block is no error: its database is opened, but no "Processing" line appears
// for it.
TEST_F(Tarnexec, HeadersOnlyAndGroupsAfterBlocksEndWithZero) {
  RunResult r = run_script(GROUP + "#database: rje\r\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "");
  // Each group after a block starts from nothing and needs its own headers.
  r = run_script(GROUP + "#database: rje\r\n#start\r\nlog(\"x\")\r\n#stop\r\n" + GROUP +
                 "#database: usechart\r\n#start\r\n#stop\r\n" + GROUP + "#database:user\r\n");
  EXPECT_EQ(r.code, 0) << r.err;
  // The third group names USER without a block and so adds nothing to this output.
  EXPECT_EQ(r.out, BANNER + "\r\nProcessing RJE database\r\n                              \r\r\n\r\n" +
                       "\r\nProcessing USECHART database\r\n                              \r\r\n\r\n");
  r = run_script(GROUP + "#database: rje\r\n#start\r\n#stop\r\n#log_file:report\r\n#start\r\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: #START encountered - no #DATABASE statement. Line 7\r\n");
}

TEST_F(Tarnexec, ScriptNamesTakeVexWithoutADot) {
  spit(at("X.VEX"), GROUP + "#stop\r\n");
  spit(at("X.Y"), GROUP + "#start\r\n");
  RunResult r = run({"x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: #STOP encountered - no #START statement. Line 3\r\n");
  EXPECT_EQ(slurp(at("X.snp")), "1: #CONFIG_FILE:TARNINIT.1\r\n2: #LOG_FILE:REPORT\r\n3: #STOP\r\n");
  r = run({"x.y"});
  EXPECT_EQ(r.err, "Error: #START encountered - no #DATABASE statement. Line 3\r\n");
  // The listing's name drops the script's extension, so X.VEX and X.Y write to the same X.snp.
  EXPECT_EQ(slurp(at("X.snp")).substr(0, 3), "1: ");
  // A directory with a dot in it is no extension.
  fs::create_directory(dir_ / "sub.d");
  spit(at("sub.d/RUN.VEX"), GROUP + "#stop\r\n");
  r = run({"sub.d/run"});
  EXPECT_EQ(r.err, "Error: #STOP encountered - no #START statement. Line 3\r\n");
  // The listing is placed beside its script, not in the directory the program runs in.
  EXPECT_TRUE(fs::exists(at("sub.d/RUN.snp")));

  // The name is reported in upper case with the default extension added. This error and the one
  // for a bad user number go to standard output, unlike the script errors.
  r = run({"nothere"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, BANNER + "Error 2 opening script file \"NOTHERE.VEX\"\r\n");
  r = run({"x", "12a"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, BANNER + "Invalid parm \"12a\"  (not numeric)\r\n\r\n");
  // The number 7 is accepted as the user, so the run gets as far as the missing data file, whose
  // name is shown as it was typed.
  r = run({"x", "7", "@missing.dat"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: Init File \"missing.dat\" does not exist\r\n");
  spit(at("there.dat"), "");
  // An empty data file is accepted: the run goes on to the script's own error.
  r = run({"x", "@there.dat"});
  EXPECT_EQ(r.err, "Error: #STOP encountered - no #START statement. Line 3\r\n");
}

TEST_F(Tarnexec, LogFileForms) {
  // The block logs nothing, so whatever the log holds afterwards comes from the way it was opened.
  const std::string body = "#database:rje\r\n#start\r\n#stop\r\n";
  struct Case {
    const char* log_line;
    std::string before;
    std::string after;
  };
  const std::string marker = "\r\n *-*-*- Append -*-*-*\r\n\r\n";
  // With ",a" a closing 0x1A byte is cut off before the marker is added, and an empty log gets no
  // marker. With ",u" the old bytes stay as they are, the 0x1A included. With ",q", as with no
  // option, the log is emptied. The explicit lengths count that last byte: 11 for the old text, 5
  // for "kept".
  const std::vector<Case> cases = {
      {"#log_file: report,a", std::string("old text\r\n\x1a", 11), "old text\r\n" + marker},
      {"#log_file: report,A", "no final eof", "no final eof" + marker},
      {"#log_file: report,a", "", ""},
      {"#log_file: report,u", std::string("kept\x1a", 5), std::string("kept\x1a", 5)},
      {"#log_file: report,q", "gone", ""},
      {"#log_file: report", "gone", ""},
  };
  for (const Case& c : cases) {
    // The file is prepared as REPORT because that is the name a log called "report" is written
    // under.
    spit(at("REPORT"), c.before);
    RunResult r = run_script("#config_file:tarninit.1\r\n" + std::string(c.log_line) + "\r\n" + body);
    EXPECT_EQ(r.code, 0) << c.log_line << r.err;
    EXPECT_EQ(slurp(at("REPORT")), c.after) << c.log_line;
  }
  // A log on standard output is taken as it is.
  RunResult r = run_script("#config_file:tarninit.1\r\n#log_file:stdout\r\n" + body);
  EXPECT_EQ(r.code, 0);
}

// Each bad file or directory is prepared for one step of the header checks: a configuration too
// short, one with another version, a data directory without databases, and one with user.dat but
// no user.key.
TEST_F(Tarnexec, EveryHeaderErrorHasItsMessage) {
  spit(at("SHORT.1"), std::string(100, '\0'));
  node_config old{};
  std::memcpy(old.TARN_VERSION, "5.99", 5);
  // The record has its full size, so it passes the length check and fails on its version alone.
  spit(at("OLD.1"), std::string(reinterpret_cast<const char*>(&old), sizeof old));
  fs::create_directory(dir_ / "nodata");
  config("EMPTY.1", dir_.string(), at("nodata"));
  config("NOKEY.1", dir_.string(), at("nokey"));
  fs::create_directory(dir_ / "nokey");
  spit(at("nokey/user.dat"), "");
  struct Case {
    std::string script;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"#config_file: none.1\r\n", "Error (2): Can't open file \"NONE.1\" in line 1\r\n"},
      {"#config_file: short.1\r\n",
       "Invalid filesize for version 6.00D2 - Error reading file in line 1\r\n"},
      {"#config_file: old.1\r\n",
       "Version Error: TARNINIT data is for v5.99 - TARNEXEC.EXE is for v6.00D2\r\n\r\n"},
      {"#log_file: nodir/x/report\r\n", "Error: Can't open file in line 1\r\n"},
      {"#database: user\r\n", "Error - No #CONFIG_FILE: stmt before #DATABASE stmt in line 1\r\n"},
      {"#config_file:empty.1\r\n#database: user\r\n", "Error opening database in line 2\r\n"},
      {"#config_file:nokey.1\r\n#database: user\r\n",
       "Error opening keyfile for statement in line 2\r\n"},
      {"#config_file:empty.1\r\n#database: file\r\n", "Error opening database in line 2\r\n"},
      {"#config_file:empty.1\r\n#database: msg0\r\n", "Error opening database in line 2\r\n"},
      {"#config_file:empty.1\r\n#database: rje\r\n", "Error opening database in line 2\r\n"},
      {"#config_file:empty.1\r\n#database: usechart\r\n", "Error opening database in line 2\r\n"},
      {"#config_file:tarninit.1\r\n#database: file256\r\n", "Invalid DATABASE statement in line 2\r\n"},
      {"#config_file:tarninit.1\r\n#database: msg3\r\n", "Invalid DATABASE statement in line 2\r\n"},
      {"#config_file:tarninit.1\r\n#database: users\r\n", "Error in DATABASE statement in line 2\r\n"},
      {"#config_file:tarninit.1\r\n#log_file:r\r\n#start\r\n",
       "Error: #START encountered - no #DATABASE statement. Line 3\r\n"},
      {"#config_file:tarninit.1\r\n#database:rje\r\n#start\r\n",
       "Error: #START encountered - no #LOG_FILE statement. Line 3\r\n"},
      {"#stop\r\n", "Error: #STOP encountered - no #START statement. Line 1\r\n"},
      {"\r\n! only a comment\r\n#config_file:tarninit.1\r\nlog(\"x\")\r\n",
       "Error - Unrecognized statement in line 2\r\n"},
      {"equate:cnt=@tally100\r\n", "Error: Invalid EQUATE expression:\r\nEQUATE:CNT=@TALLY100\r\n"},
      {std::string(64001, '!'), "Error: source file exceeds 64000 bytes\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_script(c.script);
    EXPECT_EQ(r.code, 1) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    // These errors all end the run before a database is processed.
    EXPECT_EQ(r.out, BANNER) << c.script;
  }
  // A file longer than the record is read in its first 14523 bytes; an
  // unknown '#' line is passed over.
  spit(at("LONG.1"), slurp(at("TARNINIT.1")) + "more");
  RunResult r = run_script("#config_file: long.1\r\n#whatever\r\n");
  // Without a #START neither a log file nor a database is required.
  EXPECT_EQ(r.code, 0) << r.err;
}

// Bases 1..n of a .vln file written through the record layer: LEVELS[i]
// is base i+1's LIST_LEVEL, NAMES[i] its database file ("" for the main
// one).
template <class Rec>
void write_bases(const std::string& path, const std::vector<int>& levels,
                 const std::vector<std::string>& names, char (Rec::*field)[41]) {
  // FIELD selects the member that holds the file name, which lets one helper serve file and
  // message bases. NAMES must be at least as long as LEVELS, since the loop runs over LEVELS and
  // reads NAMES unchecked.
  RecordFile<Rec> f;
  ASSERT_EQ(f.open(path, "BASES"), 0u);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    Rec rec{};
    rec.LIST_LEVEL = std::uint16_t(levels[i]);
    (void)set_field_text(rec.*field, names[i]);
    // Bases are numbered from 1, so element 0 of both lists becomes base 1.
    ASSERT_EQ(write_vln_base(f, std::uint32_t(i + 1), rec), 0u);
  }
}

TEST_F(Tarnexec, AllBasesVisitEachBaseOnceInOrder) {
  // Names relative to the directory the program runs in.
  const std::string d = "data";
  // b.dat and gone.dat are left out on purpose: base 2 is not in use, and base 6 must fail to
  // open.
  for (const char* f : {"a.dat", "c.dat", "m1.dat", "m4.dat"}) spit(at(d + "/" + f), "");
  // Base 2 is not in use, base 4 shares base 1's file, base 5 the main one,
  // base 6 names a file that is not there.
  write_bases<filebase_rec>(at(d + "/filebase.vln"), {10, 0, 10, 10, 10, 10},
                            {d + "/a.dat", d + "/b.dat", d + "/c.dat", d + "/a.dat", "", d + "/gone.dat"},
                            &filebase_rec::FILE_DAT);
  // Bases 1 and 2 share m1.dat and base 3 uses the main file, so "msg*" visits the main database,
  // m1.dat and m4.dat, each once.
  write_bases<msgbase_rec>(at(d + "/msgbase.vln"), {5, 5, 5, 5},
                           {d + "/m1.dat", d + "/m1.dat", "", d + "/m4.dat"}, &msgbase_rec::MSG_DAT);
  const std::string block = "#start\r\n@tally1=1\r\n#stop\r\n";
  RunResult r = run_script(GROUP + "#database:file*\r\n" + block + GROUP + "#database:msg*\r\n" +
                           block + GROUP + "#database:file3\r\n" + block);
  EXPECT_EQ(r.code, 0) << r.err;
  // The main database comes first and without a file name; the others follow in the order of their
  // base numbers. A missing file leaves just its line breaks and does not change the exit code.
  EXPECT_EQ(r.out, BANNER + "\r\nProcessing FILE database\r\n                              \r" +
                       "\r\n\r\n\r\nProcessing FILE database \"" + d + "/a.dat\"\r\n                              \r" +
                       "\r\n\r\n\r\nProcessing FILE database \"" + d + "/c.dat\"\r\n                              \r" +
                       "\r\n\r\n" +  // base 6: its file is not there
                       "\r\n\r\n" +
                       "\r\nProcessing MSG database\r\n                              \r" +
                       "\r\n\r\n\r\nProcessing MSG database \"" + d + "/m1.dat\"\r\n                              \r" +
                       "\r\n\r\n\r\nProcessing MSG database \"" + d + "/m4.dat\"\r\n                              \r" +
                       "\r\n\r\n" +
                       "\r\nProcessing FILE database\r\n                              \r\r\n\r\n");  // one base: no '*' left over
  // A base number names its own file, the record's name or the main one.
  r = run_script(GROUP + "#database:file6\r\n" + block);
  // Asked for by its number, base 6 is an error, although the '*' form passed over it.
  EXPECT_EQ(r.err, "Error opening database in line 3\r\n");
  r = run_script(GROUP + "#database:file7\r\n" + block);
  // Only six bases were written, so 7 is no valid number; that is a different message from a file
  // that fails to open.
  EXPECT_EQ(r.err, "Invalid DATABASE statement in line 3\r\n");
  for (const char* ok : {"#database:file5", "#database:file0", "#database:file", "#database:msg4"}) {
    r = run_script(GROUP + ok + "\r\n" + block);
    EXPECT_EQ(r.code, 0) << ok << r.err;
  }
  // Without m4.dat base 4 must fail, which shows that it used its own file above and does not fall
  // back to the main one.
  fs::remove(at(d + "/m4.dat"));
  r = run_script(GROUP + "#database:msg4\r\n" + block);
  EXPECT_EQ(r.err, "Error opening database in line 3\r\n");
}

TEST_F(Tarnexec, PathsGoThroughTheNodesRemapFile) {
  // The configuration names directories that exist only through remapdir.1.
  config("TARNINIT.1", "C:\\OLDBBS", "C:\\OLDBBS\\DATA");
  fs::create_directory(dir_ / "OLDBBS");  // where remapdir.1 is looked for
  // TARN_DRIVES below makes C: the test's directory, so C:\OLDBBS is the directory just created,
  // while its DATA exists only through this rule.
  spit(at("OLDBBS/remapdir.1"), "C:\\OLDBBS\\DATA = " + at("data") + "\r\n");
  write_bases<filebase_rec>(at("data/filebase.vln"), {1}, {"C:\\OLDBBS\\DATA\\fb1.dat"},
                            &filebase_rec::FILE_DAT);
  // The base record names fb1.dat in lower case, so the file has to be found whatever the case of
  // its letters.
  spit(at("data/FB1.DAT"), "");
  const std::string block = "#start\r\n#stop\r\n";
  auto drives = std::vector<std::string>{"TARN_DRIVES=C=" + dir_.string()};
  // The two groups reach the rule by different ways: USER through the data directory in the
  // configuration, FILE1 through the path stored in the base record.
  spit(at("DEMO.VEX"), GROUP + "#database:user\r\n" + block + GROUP + "#database:file1\r\n" + block);
  // run_tool is called directly because the fixture's run does not pass TARN_DRIVES.
  RunResult r = tools::testing::run_tool("tarnexec", {"demo"}, dir_.string(),
                                         {"TARN_RUNTIME=" + at("run"), drives[0]});
  EXPECT_EQ(r.code, 0) << r.err;
  // Without the rule the data directory is not found.
  spit(at("OLDBBS/remapdir.1"), "");
  r = tools::testing::run_tool("tarnexec", {"demo"}, dir_.string(),
                               {"TARN_RUNTIME=" + at("run"), drives[0]});
  EXPECT_EQ(r.err, "Error opening database in line 3\r\n");
}
