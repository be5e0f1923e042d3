// rjepack run as a remote job would run it: in the node's RJE directory,
// for the caller named in TARN_CALLER_ID, with the host's zip and arc.
#include "tools/rjepack.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/field_text.h"
#include "common/file_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/rje_archive.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "tools/tool_test_support.h"

namespace tools {
namespace {

using platform::testing::TempRuntime;
using testing::run_tool;
using testing::RunResult;
using testing::slurp;
using testing::spit;

namespace fs = std::filesystem;

// A node: the data folder with user.dat (users 0-6; user 6 prefers ARC)
// and an empty file.dat, the RJE folder where jobs run (TARNINIT.1
// there too), the work folder, and the RJE area R.
struct Node {
  // Stays the first member: the paths on the next line are built from it, and members are
  // initialised in the order of their declaration.
  TempRuntime tmp;
  std::string bbs = tmp / "bbs", rje = tmp / "rje", work = tmp / "work", area = tmp / "files/rje";
  // The same configuration is saved in two places, so a test can name it as "1" from the RJE
  // directory or by its full path in the data folder. Failures are reported with EXPECT because
  // ASSERT returns from its function, which a constructor does not allow.
  Node() {
    for (const std::string& d : {bbs, rje, work, area}) fs::create_directories(d);
    auto cfg = std::make_unique<node_config>();
    set_config_text(cfg->TARN_VERSION, TARN_VERSION_TEXT);
    set_config_text(cfg->SESSION_DIR, bbs);
    set_config_text(cfg->RJE_DIR, rje);
    set_config_text(cfg->WORK_DIR, work);
    set_config_text(cfg->EXTERNAL_DIR, tmp / "external");
    // FILEDIR is indexed by area letter, so 'R' is entry 17. The other entries stay empty, which
    // the test of an area without a directory relies on.
    set_config_text(cfg->FILEDIR['R' - 'A'], area);
    cfg->RJE_AREA = 'R';
    EXPECT_EQ(save_node_config(rje + "/TARNINIT.1", *cfg), 0);
    EXPECT_EQ(save_node_config(bbs + "/TARNINIT.1", *cfg), 0);
    RecordFile<user_rec> users;
    EXPECT_EQ(users.open(user_dat_path(bbs), "USER"), 0);
    for (std::uint32_t k = 0; k <= 6; ++k) {
      user_rec u{};
      // User 6 gets a lower case letter and user 4 one that is neither 'A' nor 'Z', so both the
      // case of the preference and the fallback are exercised.
      u.COMPRESS = k == 6 ? 'a' : k == 4 ? 'X' : 'Z';
      EXPECT_EQ(users.write(k, u), 0);
    }
    spit(bbs + "/file.dat", "");
    spit(rje + "/a.txt", "first output\n");
    spit(rje + "/b.txt", "second output\n");
  }
  // An empty CALLER leaves the caller variable out of the environment given to run_tool. Such a
  // run stands for the operator, who may name any user.
  RunResult pack(const std::vector<std::string>& args, const std::string& caller = "") {
    std::vector<std::string> env;
    if (!caller.empty()) env.push_back(std::string(CALLER_ID_ENV) + "=" + caller);
    return run_tool("rjepack", args, rje, env);
  }
  // Opens file.dat anew at each call, so it sees what a finished run has written. The position in
  // the result is the record number.
  std::vector<file_rec> records() {
    RecordFile<file_rec> db;
    EXPECT_EQ(db.open(bbs + "/file.dat", "FILE"), 0);
    std::vector<file_rec> all;
    EXPECT_EQ(db.read_range(0, db.count(), all), 0);
    return all;
  }
  // What LIST (the archiver and its list word) prints of ARCHIVE.
  std::string listing(const std::string& program, const std::string& word, const std::string& archive) {
    // The listing goes to the top of the temporary directory, outside the RJE area, so archives()
    // does not count it.
    outside_run how;
    how.stdout_path = tmp / "listing";
    outside_result r = run_outside({program, word, archive}, how);
    EXPECT_EQ(r.exit_code, 0) << program;
    return slurp(tmp / "listing");
  }
  // The directory gives its names in no fixed order, so callers use only how many there are.
  std::vector<std::string> archives() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(area)) names.push_back(e.path().filename().string());
    return names;
  }
};

// Counts from today's local date at the time of the call, which can be a day later than the date
// the tool saw.
std::string expiry(int days) {
  platform::DateTime t = platform::now_local();
  return date_after(t.year, t.month, t.day, days);
}

TEST(Rjepack, BothFilesInOneArchiveOfTheCallerAndOneRecordExpiringInSevenDays) {
  Node n;
  RunResult r = n.pack({"1", "/5", "7", "a.txt", "b.txt"}, "5");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("RJEPACK version 6.00D2"), std::string::npos);
  EXPECT_NE(r.out.find("File: \"U5@0.zip\""), std::string::npos) << r.out;
  const std::string archive = n.area + "/U5@0.zip";
  std::string list = n.listing("unzip", "-l", archive);
  EXPECT_NE(list.find("a.txt"), std::string::npos) << list;
  EXPECT_NE(list.find("b.txt"), std::string::npos) << list;
  auto recs = n.records();
  ASSERT_EQ(recs.size(), 1u);
  const file_rec& f = recs[0];
  EXPECT_STREQ(f.NAME, "U5@0.zip");
  // The unary plus passes a promoted copy of the field, so the macro binds no reference into the
  // record and a failure prints a number, not a character.
  EXPECT_EQ(+f.AREA, 'R');
  EXPECT_EQ(+f.PRIVATE, 1);
  EXPECT_STREQ(f.PASSWORD, "");
  EXPECT_EQ(+f.WHO, 5);
  EXPECT_EQ(+f.FILEBASE, 0);
  EXPECT_EQ(+f.SIZE, fs::file_size(archive));
  EXPECT_EQ(+f.UL_METHOD, 'N');
  EXPECT_STREQ(f.BRIEF, "RJE File for ID /5 - PASSWORD=your logon password (up to 10 chars)");
  // Two dates are accepted because midnight may pass between the run and this check. A record made
  // just before midnight then holds what is now six days ahead.
  EXPECT_TRUE(field_text(f.EXPDATE) == expiry(7) || field_text(f.EXPDATE) == expiry(6)) << f.EXPDATE;

  // The next run takes the next index; the full path of TARNINIT works too.
  r = n.pack({n.bbs + "/TARNINIT.1", "5", "1", n.rje + "/a.txt"}, "5");
  ASSERT_EQ(r.code, 0) << r.out;
  recs = n.records();
  // The first record is kept and the new one is appended. This run also gave the user as "5"
  // without the slash, and the file by its full path.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_STREQ(recs[1].NAME, "U5@1.zip");
  EXPECT_EQ(+recs[1].RECNUM, 1);
}

TEST(Rjepack, AnArcPreferenceMakesAnArcAndAnyOtherAZip) {
  Node n;
  // "./b.txt" is resolved from the RJE directory where the tool runs, and must still be accepted
  // as a file of the job.
  RunResult r = n.pack({"1", "/6", "3", "a.txt", "./b.txt"}, "6");
  ASSERT_EQ(r.code, 0) << r.out;
  std::string list = n.listing("arc", "l", n.area + "/U6@0.arc");
  EXPECT_NE(list.find("a.txt"), std::string::npos) << list;
  EXPECT_NE(list.find("b.txt"), std::string::npos) << list;
  r = n.pack({"1", "/4", "3", "a.txt"});  // the operator names any user
  ASSERT_EQ(r.code, 0) << r.out;
  // User 4's preference 'X' is no known archive type, so the result is a zip.
  EXPECT_TRUE(fs::exists(n.area + "/U4@0.zip"));
  EXPECT_EQ(n.records().size(), 2u);
}

TEST(Rjepack, TheRecordIsWrittenWhenAnyFileWentInAndNoneWhenNothingDid) {
  Node n;
  // With b.txt gone, one of the two named files can still be packed: the run reports the missing
  // one but ends with 0.
  fs::remove(n.rje + "/b.txt");
  RunResult r = n.pack({"1", "/5", "7", "a.txt", "b.txt"}, "5");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"b.txt\" not found"), std::string::npos) << r.out;
  auto recs = n.records();
  ASSERT_EQ(recs.size(), 1u) << "the archive holds a.txt: it is recorded";
  EXPECT_EQ(+recs[0].SIZE, fs::file_size(n.area + "/U5@0.zip"));

  fs::remove(n.rje + "/a.txt");
  // Now neither file exists. The earlier archive and its record must stay as they were, so both
  // counts remain at one.
  r = n.pack({"1", "/5", "7", "a.txt", "b.txt"}, "5");
  EXPECT_NE(r.code, 0) << r.out;
  EXPECT_EQ(n.records().size(), 1u) << "nothing packed, nothing recorded";
  EXPECT_EQ(n.archives().size(), 1u);
}

TEST(Rjepack, OnlyTheJobsOwnerAndOnlyFilesOfTheJobsDirectories) {
  Node n;
  // The caller is user 5 but the files are for user 6. Both users exist, so only the ownership
  // rule can refuse this run.
  RunResult r = n.pack({"1", "/6", "7", "a.txt"}, "5");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("this job runs for ID /5: it may not pack files for ID /6"), std::string::npos) << r.out;
  r = n.pack({"1", "/5", "7", "a.txt"}, "five");
  EXPECT_EQ(r.code, 1) << "a caller variable that names nobody allows nobody";

  spit(n.tmp / "x", "outside\n");
  spit(n.work + "/w.txt", "work file\n");
  // The link itself lies in the job's directory while its target is in the data folder. Refusing
  // it requires a check of where the link leads, not just of the name.
  fs::create_symlink(n.bbs + "/user.dat", n.rje + "/link.dat");
  r = n.pack({"1", "/5", "7", "../x", n.bbs + "/TARNINIT.1", "link.dat"}, "5");
  EXPECT_NE(r.code, 0);
  // The TARNINIT.1 message is matched from the file name on, because the path before it changes
  // with the temporary directory.
  for (const char* bad : {"\"../x\" is not in the job's directory", "TARNINIT.1\" is not in the job's directory",
                          "\"link.dat\" is not in the job's directory"})
    EXPECT_NE(r.out.find(bad), std::string::npos) << bad << "\n" << r.out;
  EXPECT_TRUE(n.archives().empty());
  EXPECT_TRUE(n.records().empty());

  // "-x" names no existing file and has the form of a zip option. It must not keep w.txt from
  // being packed, so the run still ends with 0.
  r = n.pack({"1", "/5", "7", "../work/w.txt", "-x"}, "5");
  EXPECT_EQ(r.code, 0) << "the work directory is the job's too\n" << r.out;
  EXPECT_NE(n.listing("unzip", "-l", n.area + "/U5@0.zip").find("w.txt"), std::string::npos);
}

TEST(Rjepack, SixteenWaitingArchivesRefuseTheSeventeenth) {
  Node n;
  // The type letter is 'A' for k = 0, 3, 6, 9, 12 and 15 and 'Z' for the other ten, so the limit
  // of sixteen has to count both types together.
  for (int k = 0; k < 16; ++k) spit(n.area + "/" + rje_archive_file_name(5, k, k % 3 ? 'Z' : 'A'), "old");
  RunResult r = n.pack({"1", "/5", "7", "a.txt", "b.txt"}, "5");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.out.find("Sorry, You have too many RJE files already!"), std::string::npos) << r.out;
  EXPECT_EQ(n.archives().size(), 16u);
  // The refusal comes without a record, and the sixteen waiting files are neither replaced nor
  // removed.
  EXPECT_TRUE(n.records().empty());
}

TEST(Rjepack, AnRjeAreaWithoutADirectoryPacksNothing) {
  Node n;
  // Only RJE_AREA is changed, and only in the copy that "1" selects from the RJE directory. Area
  // 'Q' is FILEDIR entry 16, which Node leaves empty.
  node_config cfg{};
  ASSERT_TRUE(load_node_config(n.rje + "/TARNINIT.1", cfg).ok());
  cfg.RJE_AREA = 'Q';
  ASSERT_EQ(save_node_config(n.rje + "/TARNINIT.1", cfg), 0);
  RunResult r = n.pack({"1", "/5", "7", "a.txt"}, "5");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.out.find("RJE area 'Q' has no FILEDIR"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(n.rje + "/U5@0.zip")) << "never beside the job";
  EXPECT_TRUE(n.records().empty());
}

TEST(Rjepack, WrongUseGivesItsMessageAndExitOne) {
  Node n;
  // TEXT is looked up anywhere in the output, so a row may give just the beginning of its message.
  // No row sets a caller, so none is refused for ownership.
  struct row {
    std::vector<std::string> args;
    const char* text;
  } rows[] = {
      {{"1", "/5"}, "Syntax: RJEPACK x IDnum EXPdays file1 [file2 ...]"},
      {{"18", "/5", "7", "a.txt"}, "Syntax: RJEPACK"},
      {{"TARNINIT", "/5", "7", "a.txt"}, "Syntax: RJEPACK"},
      {{"1", "/5x", "7", "a.txt"}, "Error - IDnum should be all digits, or can start with /"},
      {{"1", "/5", "7d", "a.txt"}, "Error - EXPdays parm should be all digits"},
      {{"1", "/5", "0", "a.txt"}, "Error - EXPdays parm not in range of 1 to 30"},
      {{"1", "/5", "31", "a.txt"}, "Error - EXPdays parm not in range of 1 to 30"},
      {{"1", "/7", "7", "a.txt"}, "Error: ID /7 not in range of /0 to /6"},
      {{"2", "/5", "7", "a.txt"}, "Error 2 opening \"TARNINIT.2\""},
  };
  // The rows share one node. The numeric ones sit just outside their ranges: 0 and 31 for 1 to 30
  // days, and ID 7 where user.dat ends at 6.
  for (const row& w : rows) {
    RunResult r = n.pack(w.args);
    EXPECT_EQ(r.code, 1) << w.text;
    EXPECT_NE(r.out.find(w.text), std::string::npos) << w.text << "\n" << r.out;
  }
  EXPECT_TRUE(n.records().empty());
  // Three arguments are complete apart from the files and give 0, while the two-argument row above
  // is a syntax error and gives 1.
  RunResult none = n.pack({"1", "/5", "7"});
  EXPECT_EQ(none.code, 0) << "no file named: nothing to do";
}

}  // namespace
}  // namespace tools
