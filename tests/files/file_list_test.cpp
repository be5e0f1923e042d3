// The downloadable file list end to end over the demo's pipe node: the
// caller's listing packed into his own archive of the RJE area, recorded
// in base 0 as a private file expiring tomorrow and marked; a .arc for an
// ARC (or unset) preference; the refusal when 16 archives wait.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "common/file_rec.h"
#include "common/outside_program.h"
#include "common/record_file.h"
#include "common/rje_archive.h"
#include "common/text.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"

using namespace demo;

namespace {

// This is the position of the utilities item in FILEMENU_LVL, the table of levels that start()
// edits.
constexpr int FILE_UTILS_ITEM = 17;
// The password has 14 characters, more than the 10 the archive's message mentions, so the test can
// tell a comparison with the whole password from one with a shortened copy.
constexpr const char* ANN_PW = "riverstone1234";

void lister(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
  // The letter selects the kind of archive: Z leads to a .zip, and the blank that no_preference()
  // puts here instead ends in a .arc.
  r.COMPRESS = 'Z';
  r.XFERTYPE = 'N';
  r.PERIOD_DL = 100;
  r.PERIOD_K_DL = 100000;
}
void no_preference(user_rec& r) {
  lister(r);
  r.COMPRESS = ' ';
}

// The rje folder receives the finished archives and the work folder the listing while it is being
// made, so tests check that the latter is left empty of it. The member users() hides the free
// function of that name inside these tests.
struct FileList : FileCalls {
  fs::path rje, work;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FileCalls::SetUp());
    rje = d.work / "files" / "rje";
    work = d.work / "work";
    fs::create_directories(rje);
    fs::create_directories(work);
  }
  // ANN's logon password is longer than a file's own password can be.
  void users(void (*caller)(user_rec&) = lister) {
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, ANN_PW, caller));
  }
  // Two files of area A in base 0.
  void catalogue() {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    // Only records are written, with no files on disk, because the listing is drawn from the
    // catalogue.
    for (const char* name : {"ALPHA.TXT", "BETA.TXT"}) {
      file_rec r{};
      r.AREA = 'A';
      set_field_text(r.NAME, name);
      set_field_text(r.DATE, "12/01/2026");
      set_field_text(r.BRIEF, std::string("About ") + name);
      r.SIZE = 4321;
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(r, n), 0);
    }
  }
  std::vector<file_rec> records() {
    RecordFile<file_rec> db;
    EXPECT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    std::vector<file_rec> all;
    // The whole catalogue is read in record order, so an index into the result is also the
    // record's number.
    EXPECT_EQ(db.read_range(0, db.count(), all), 0);
    return all;
  }
  std::string run(const std::vector<std::string>& argv) {
    outside_run how;
    how.stdout_path = (d.work / "out.txt").string();
    outside_result r = run_outside(argv, how);
    // A tool that fails is reported under its name, but its output is returned all the same for
    // the caller's own checks to show.
    EXPECT_EQ(r.exit_code, 0) << argv[0];
    return file_text(d.work / "out.txt");
  }
  // The file menu's utilities (Z) open to the caller's level.
  void start() {
    // The item's level is set before the node starts, so that the caller can open the marked list
    // through Z.
    d.edit_node(1, [](node_config& c) { c.FILEMENU_LVL[FILE_UTILS_ITEM] = 10; });
    ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  }
  // MAKELIST of area A, every date.
  void make_list(Dialogue& g) {
    ASSERT_TRUE(g.step("File Menu (", "m\r"));
    // A blank answer takes the default of 01/01/1980, which lets both records dated 2026 into the
    // list.
    ASSERT_TRUE(g.step(" List files newer than? (MM/DD/YYYY, default=01/01/1980) => ", "\r"));
    ASSERT_TRUE(g.step("Area(s) to list (? for help, blank to quit) => ", "a\r"));
    ASSERT_TRUE(g.see("Creating List"));
  }
};

std::string tomorrow() {
  // The local clock is read and not UTC, as the expiry date is a calendar day.
  platform::DateTime t = platform::now_local();
  return date_after(t.year, t.month, t.day, 1);
}

TEST_F(FileList, TheListingPackedIntoTheCallersArchiveRecordedAndMarked) {
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(catalogue());
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path inbox = d.work / "inbox";
  fs::create_directories(inbox);
  auto c = call_pipe_node(d, {"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", ANN_PW));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_NO_FATAL_FAILURE(make_list(g));
  ASSERT_TRUE(g.see("Creating \".ZIP\" file for download..."));
  ASSERT_TRUE(g.see("File \"U1@0.zip\" has been created for you to download!"));
  ASSERT_TRUE(g.see("File Password is [up to 10 chars of] your logon password."));
  ASSERT_TRUE(g.see("File Marked for Download."));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // The marked list holds it, by its record's position.
  ASSERT_TRUE(g.step("File Menu (", "z\r"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) (blank quits, ? = review/modify list) => ", "?\r"));
  // The marked entry refers to position 2, because catalogue() took 0 and 1 and the archive's
  // record is appended behind them.
  ASSERT_TRUE(g.see("01: U1@0.zip      [FileBase 000]  (#2)"));
  ASSERT_TRUE(g.step("Number (1-1) (blank quits) => ", "\r"));
  ASSERT_TRUE(g.step("(blank quits, ? = review/modify list) => ", "\r"));
  // Downloaded as a marked file, opened with the whole logon password.
  const fs::path archive = rje / "U1@0.zip";
  ASSERT_TRUE(fs::exists(archive));
  // The bytes are kept in memory before the download, since fetching the archive removes it from
  // the folder and nothing would be left to compare with.
  const std::string packed = file_text(archive);
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  ASSERT_TRUE(g.step("Do you wish to view or modify them? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g.see("[Marked File]"));
  // The whole logon password is typed here, all 14 characters, and has to be accepted although the
  // message speaks of up to 10.
  ASSERT_TRUE(g.step("Enter Password (or just hit ENTER to quit) => ", std::string(ANN_PW) + "\r"));
  ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"U1@0.zip\" to [d:][path]filename[.ext] => ", "list.zip\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(file_text(inbox / "list.zip"), packed);
  ASSERT_NO_FATAL_FAILURE(goodbye(g));

  const fs::path got = inbox / "list.zip";
  EXPECT_NE(run({"unzip", "-l", got.string()}).find("U1.out"), std::string::npos);
  const std::string text = run({"unzip", "-p", got.string(), "U1.out"});
  // The texts cover the title, base and area headings and both parts of an entry: the name of one
  // file and the description of the other.
  for (const char* want : {"File List Generated by \"VORLAN BBS\"(r) Software for ", "* FileBase: 0 (MAIN) *",
                           "List Printed on ", " - - - - [A] General files - - - -", "ALPHA.TXT", "About BETA.TXT"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(text.find("OS/2"), std::string::npos);
  EXPECT_FALSE(fs::exists(work / "U1.out")) << "the work file is gone";

  auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  const file_rec& f = recs[2];
  EXPECT_STREQ(f.NAME, "U1@0.zip");
  EXPECT_EQ(+f.RECNUM, 2);
  EXPECT_EQ(+f.AREA, 'R');
  EXPECT_EQ(+f.PRIVATE, 1);
  // The record is private yet holds no password of its own, so the one accepted at the download
  // has to come from elsewhere than this field.
  EXPECT_STREQ(f.PASSWORD, "");
  EXPECT_EQ(+f.WHO, 1);
  EXPECT_EQ(+f.FILEBASE, 0);
  // The size is compared with the bytes read before the download, so the record must describe the
  // finished archive and not the plain listing.
  EXPECT_EQ(+f.SIZE, packed.size());
  EXPECT_EQ(+f.DELETED, 1) << "fetched, it leaves the RJE area";
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_STREQ(f.BRIEF, "ZIP'd File Listing for ID /1");
  EXPECT_EQ(std::string(f.EXPDATE), tomorrow());
}

TEST_F(FileList, AnUnsetPreferenceBecomesArcAndSixteenWaitingArchivesRefuseTheNext) {
  ASSERT_NO_FATAL_FAILURE(users(no_preference));
  ASSERT_NO_FATAL_FAILURE(catalogue());
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", ANN_PW));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  // Quitting at the area prompt makes nothing.
  ASSERT_TRUE(g.step("File Menu (", "m\r"));
  // Month 13 and day 45 do not exist; the same question must come again and then accept a valid
  // date.
  ASSERT_TRUE(g.step(" List files newer than? (MM/DD/YYYY, default=01/01/1980) => ", "13/45/2026\r"));
  ASSERT_TRUE(g.step(" List files newer than? (MM/DD/YYYY, default=01/01/1980) => ", "12/01/2026\r"));
  ASSERT_TRUE(g.step("Area(s) to list (? for help, blank to quit) => ", "\r"));
  ASSERT_TRUE(g.see("- No areas were listed!"));
  ASSERT_NO_FATAL_FAILURE(make_list(g));
  ASSERT_TRUE(g.see("File \"U1@0.arc\" has been created for you to download!"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // The archive is listed by the arc program itself, which shows that it has that format and not
  // just the extension.
  const std::string arc = run({"arc", "l", (rje / "U1@0.arc").string()});
  EXPECT_NE(arc.find("U1.out"), std::string::npos) << arc;
  ASSERT_EQ(records().size(), 3u);

  // Fifteen files are added to the one just made, which gives 16. Odd numbers get the Z form and
  // even ones the A form, so the count must include both kinds to refuse the next.
  for (int k = 1; k < 16; ++k) std::ofstream(rje / rje_archive_file_name(1, k, k % 2 ? 'Z' : 'A')) << "waiting";
  ASSERT_NO_FATAL_FAILURE(make_list(g));
  ASSERT_TRUE(g.see("Sorry, You have too many RJE files already!"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_EQ(records().size(), 3u) << "nothing recorded for a 17th";
  std::size_t files = 0;
  // A search backwards from position 0 can match only at the start, so this tests for the prefix,
  // and each true adds one to the count.
  for (auto& e : fs::directory_iterator(rje)) files += e.path().filename().string().rfind("U1@", 0) == 0;
  EXPECT_EQ(files, 16u);
  EXPECT_FALSE(fs::exists(work / "U1.out"));
}

}  // namespace
