// The change menu end to end over the demo's pipe node: the owner renames
// a file (disk, record and description follow), moves it to another area,
// makes it private (a download then asks the password) and deletes one
// (the description goes, his upload counters drop, never below 0); a file
// of another caller is refused.  The sysop's items through the session
// testbed: the uploader by 32-bit ID, a View of the members, a move
// between the bases that share one catalogue and a refusal between two
// that do not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/file_rec.h"
#include "common/msg_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/files/zip_writer.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"

using namespace demo;

namespace {

// One upload and 2 Kbytes are deliberately little credit: deleting the 5000-byte file later takes
// away more Kbytes than there are, which puts the floor at zero to the test.
void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
  r.XFERTYPE = 'N';
  r.PERIOD_DL = 100;
  r.PERIOD_K_DL = 100000;
  r.UPLOADS = 1;
  r.K_UL = 2;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The folders mirror the areas used here: general is area A and uploads area B of base 0, docs is
// area A of base 2, and descs holds the texts of the detailed descriptions. Users are left to each
// test, because the two tests set up their callers differently.
struct FileChange : FileCalls {
  fs::path general, uploads, docs, descs, inbox;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FileCalls::SetUp());
    general = d.work / "files" / "general";
    uploads = d.work / "files" / "uploads";
    docs = d.work / "files" / "docs";
    descs = d.work / "data" / "msgs" / "F";
    inbox = d.work / "inbox";
    for (const fs::path& p : {general, uploads, docs, descs, inbox}) fs::create_directories(p);
  }
  // The environment belongs to the test process and outlives a test, so it is cleared here, where
  // a failed assertion cannot skip it. Unsetting a variable that was never set does no harm.
  void TearDown() override {
    ::unsetenv("TESTBED_MENU");
    ::unsetenv("TESTBED_FILE");
    ::unsetenv("TESTBED_USER_ID");
  }
  // A record of base 0 in area A with its file of BYTES.
  void file(const std::string& name, std::int32_t who, const std::string& bytes, bool described = false) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'A';
    // The owner number decides who may change the file: the caller logging on as "/1" is told off
    // for a record with any other number.
    r.WHO = who;
    r.DESFILE = described ? 1 : 0;
    set_field_text(r.NAME, name);
    set_field_text(r.DATE, "12/01/2026");
    set_field_text(r.BRIEF, "About " + name);
    r.SIZE = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    std::ofstream(general / name, std::ios::binary) << bytes;
    // A file without a description is finished here and adds nothing to MSG.DAT, so message
    // numbers count only the described files.
    if (!described) return;
    RecordFile<msg_rec> msgs;
    ASSERT_EQ(msgs.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
    msg_rec m{};
    // A description has two parts beside the file's own record: a message in conference F that
    // names the file in two fields, and a text of the same name in the descs folder. A rename or
    // delete has to carry all of them along.
    m.CONF = 'F';
    set_field_text(m.FILENAME, name);
    set_field_text(m.SUBJECT, "Description of file \"" + name + "\"");
    ASSERT_EQ(msgs.append(m, n), 0);
    std::ofstream(descs / name) << "All about " << name << "\r\n";
  }
  msg_rec message(std::uint32_t n) {
    RecordFile<msg_rec> db;
    // This helper returns a value, so it can use only non-fatal checks; after a failed open or
    // read the caller gets whatever is left in the zeroed record.
    msg_rec m{};
    EXPECT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
    EXPECT_EQ(db.read(n, m), 0);
    return m;
  }
};

constexpr const char* FILE_PROMPT = "File (or #nnnn) to change? (? for list, blank quits) => ";

TEST_F(FileChange, TheOwnerRenamesMovesProtectsAndDeletesHisOwnFilesOnly) {
  ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
  // The order of these calls fixes the record numbers checked at the end: A.ZIP is 0, THEIRS.ZIP
  // 1, C.TXT 2, TAKEN.ZIP 3 and OUT.ZIP 4. The described files get messages 0 and 1.
  ASSERT_NO_FATAL_FAILURE(file("A.ZIP", 1, "the archive", true));
  ASSERT_NO_FATAL_FAILURE(file("THEIRS.ZIP", 0, "not hers"));
  ASSERT_NO_FATAL_FAILURE(file("C.TXT", 1, std::string(5000, 'c'), true));
  ASSERT_NO_FATAL_FAILURE(file("TAKEN.ZIP", 1, "taken"));
  {
    // OUT.ZIP is written by hand because file() puts everything into area A and its folder, while
    // this one must lie in area R.
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'R';
    r.WHO = 1;
    set_field_text(r.NAME, "OUT.ZIP");
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    fs::create_directories(d.work / "files" / "rje");
    std::ofstream(d.work / "files" / "rje" / "OUT.ZIP") << "job output";
  }
  // This file has no record and a lower-case name, so only a look into the folder that disregards
  // case can refuse OTHER.ZIP. TAKEN.ZIP has a record as well.
  std::ofstream(general / "other.zip") << "on disk only";
  std::ofstream(d.bbs / "badupld.lst") << "*.EXE\r\n";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d, {"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "c\r"));
  ASSERT_TRUE(g.step(FILE_PROMPT, "?\r"));
  ASSERT_TRUE(g.see("Files uploaded by ID /1"));
  // The four are A.ZIP, C.TXT, TAKEN.ZIP and OUT.ZIP; THEIRS.ZIP has another owner and must not
  // count.
  ASSERT_TRUE(g.see("4 filenames listed"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step(FILE_PROMPT, "theirs.zip\r"));
  ASSERT_TRUE(g.see("You can only change a file that YOU uploaded to this system!"));
  // A file of the RJE area can only be deleted: n leaves it as it is.
  ASSERT_TRUE(g.step(FILE_PROMPT, "out.zip\r"));
  ASSERT_TRUE(g.see("Sorry, RJE or System-created files are not alterable"));
  ASSERT_TRUE(g.step("Delete File? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step(FILE_PROMPT, "a.zip\r"));
  ASSERT_TRUE(g.see("File was found in area \"A\""));
  // Names that are no bare 8.3 name, or that exist in the folder in any
  // case or in the catalogue, are refused.
  ASSERT_TRUE(g.step("Choice (0-7) => ", "4\r"));
  // Each entry breaks a different rule: a path, a second dot, a device name, nine characters
  // before the dot and a leading dash. The prompt comes back after each one, so the loop needs no
  // menu step.
  for (const char* bad : {"../X.ZIP", "A.B.C", "NUL", "ABCDEFGHI.ZIP", "-X.ZIP"}) {
    ASSERT_TRUE(g.step("Enter New Filename (blank quits) => ", std::string(bad) + "\r")) << bad;
    ASSERT_TRUE(g.see("Invalid Filename!")) << bad;
  }
  ASSERT_TRUE(g.step("Enter New Filename (blank quits) => ", "X.EXE\r"));
  ASSERT_TRUE(g.see("Sorry, Sysop has dissallowed uploads with extensions of \"EXE\""));
  ASSERT_TRUE(g.step("Enter New Filename (blank quits) => ", "OTHER.ZIP\r"));
  ASSERT_TRUE(g.see("Sorry, that file already exists in area 'A'"));
  // Unlike an invalid name, one that already exists leads back to the menu, so the next attempt
  // has to choose item 4 again.
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Choice (0-7) => ", "4\r"));
  ASSERT_TRUE(g.step("Enter New Filename (blank quits) => ", "taken.zip\r"));
  ASSERT_TRUE(g.see("Sorry, that file already exists in area 'A'"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // The menu still shows the old name, so none of the refused attempts changed the record.
  ASSERT_TRUE(g.see(" FileName: \"A.ZIP\""));
  ASSERT_TRUE(g.step("Choice (0-7) => ", "4\r"));
  ASSERT_TRUE(g.step("Enter New Filename (blank quits) => ", "b.zip\r"));
  ASSERT_TRUE(g.see("FileName was successfully changed!"));
  ASSERT_TRUE(g.see("Updated detailed description."));
  // To an area he may upload to.
  ASSERT_TRUE(g.step("Choice (0-7) => ", "2\r"));
  ASSERT_TRUE(g.step("New File Area (? for list) => ", "r\r"));
  // A refused area repeats the question, so the next answer goes straight to it without choosing
  // the item again.
  ASSERT_TRUE(g.see("Sorry, you are not authorized to change to that area!"));
  ASSERT_TRUE(g.step("New File Area (? for list) => ", "b\r"));
  ASSERT_TRUE(g.see("File successfully moved"));
  ASSERT_TRUE(g.step("Choice (0-7) => ", "3\r"));
  ASSERT_TRUE(g.step("Password protect this file? (Y/N) => ", "y\r"));
  // The password is typed in lower case, is expected in the record as "SECRET", and must still
  // open the file when typed in lower case for the download.
  ASSERT_TRUE(g.step("Enter New Password => ", "secret\r"));
  ASSERT_TRUE(g.see("File is now Private (password protected)"));
  ASSERT_TRUE(g.see("[PW=\"********\"]"));
  ASSERT_TRUE(g.step("Choice (0-7) => ", "0\r"));
  // A delete takes the description and an upload credit.
  ASSERT_TRUE(g.step(FILE_PROMPT, "c.txt\r"));
  ASSERT_TRUE(g.step("Choice (0-7) => ", "1\r"));
  ASSERT_TRUE(g.see("NOTE: Upload Credit will be subtracted!"));
  ASSERT_TRUE(g.step("Delete File? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.see("File has been Deleted"));
  ASSERT_TRUE(g.see("Deleted detailed description of file \"C.TXT\""));
  ASSERT_TRUE(g.see("Subtracting 1 upload credit"));
  // A blank line leaves the change function, and the file menu comes next.
  ASSERT_TRUE(g.step(FILE_PROMPT, "\r"));
  // The private file now asks its password.
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", "b.zip\r"));
  ASSERT_TRUE(g.step("Enter Password (or just hit ENTER to quit) => ", "secret\r"));
  ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"B.ZIP\" to [d:][path]filename[.ext] => ", "b.zip\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));

  EXPECT_EQ(slurp(inbox / "b.zip"), "the archive");
  EXPECT_FALSE(fs::exists(general / "A.ZIP"));
  // The bytes are compared after both a rename and a move, so the file must have travelled whole
  // from the folder of area A to that of area B.
  EXPECT_EQ(slurp(uploads / "B.ZIP"), "the archive");
  const file_rec b = record(0);
  EXPECT_EQ(field_text(b.NAME), "B.ZIP");
  EXPECT_EQ(+b.AREA, 'B');
  EXPECT_EQ(+b.PRIVATE, 1);
  EXPECT_EQ(field_text(b.PASSWORD), "SECRET");
  EXPECT_EQ(field_text(message(0).FILENAME), "B.ZIP");
  EXPECT_EQ(field_text(message(0).SUBJECT), "Description of file \"B.ZIP\"");
  EXPECT_TRUE(fs::exists(descs / "B.ZIP"));
  EXPECT_FALSE(fs::exists(descs / "A.ZIP"));
  EXPECT_EQ(+record(1).WHO, 0);
  EXPECT_EQ(+record(4).DELETED, 0);
  EXPECT_TRUE(fs::exists(d.work / "files" / "rje" / "OUT.ZIP"));
  // A deleted record is only marked and keeps its name and place, so the numbers of the records
  // behind it do not shift.
  EXPECT_EQ(+record(2).DELETED, 1);
  EXPECT_EQ(field_text(record(2).NAME), "C.TXT");
  EXPECT_FALSE(fs::exists(general / "C.TXT"));
  EXPECT_EQ(+message(1).DELETED, 1);
  EXPECT_FALSE(fs::exists(descs / "C.TXT"));
  // One upload less, and 4 Kbytes taken from 2: none left, not below 0.
  EXPECT_EQ(+users(d).at(1).UPLOADS, 0);
  // The 5000 bytes count as 4 full Kbytes, since 5000 / 1024 is 4.88; 2 - 4 would be below zero
  // and is held at 0.
  EXPECT_EQ(+users(d).at(1).K_UL, 0);
}

TEST_F(FileChange, TheSysopSetsTheUploaderByIdViewsTheMembersAndMovesBetweenBasesOfOneCatalogue) {
  install_testbed(d);
  ASSERT_NO_FATAL_FAILURE(file("T.ZIP", 1, make_zip({{"ReadMe.txt", "hello\r\n"}})));
  ::setenv("TESTBED_MENU", "file_change", 1);
  ::setenv("TESTBED_FILE", "#0", 1);
  // The node is started after the variables are set, because a process receives its environment at
  // the start and would not see a later change made here.
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_TRUE(g.step("", "Sysop\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("12) ID# of uploader (/1)"));
  ASSERT_TRUE(g.see("16) FileBase (000)         17) View ZIP"));
  // The sysop's menu runs to 17 where the owner's stops at 7, so this prompt also confirms which
  // of the two was opened.
  ASSERT_TRUE(g.step("Choice (0-17) => ", "12\r"));
  struct refusal {
    const char* typed;
    const char* told;
  };
  // The three cases are a number without its slash, a negative one, and 301, one past the last
  // user: the next step shows that 300 exists. The question is repeated after each refusal.
  for (const refusal& r : {refusal{"300", "beginning with a forward slash"}, refusal{"/-1", "Invalid User ID"},
                           refusal{"/301", "Nonexistent User ID"}}) {
    ASSERT_TRUE(g.step("New Uploader ID (/ID or '?' for list) => ", std::string(r.typed) + "\r")) << r.typed;
    ASSERT_TRUE(g.see(r.told)) << r.typed;
  }
  // The number is larger than a byte can hold; cut to eight bits it would come out as 44, so
  // reading 300 back shows it was kept whole.
  ASSERT_TRUE(g.step("New Uploader ID (/ID or '?' for list) => ", "/300\r"));
  ASSERT_TRUE(g.see("Uploader ID# was successfully changed!"));
  ASSERT_TRUE(g.see("12) ID# of uploader (/300)"));
  ASSERT_TRUE(g.step("Choice (0-17) => ", "17\r"));
  ASSERT_TRUE(g.see("ReadMe.txt"));
  ASSERT_TRUE(g.step("Member to read (blank quits, ? redisplays list) => ", "\r"));
  // Base 1 keeps its own catalogue; base 2 shares base 0's.
  ASSERT_TRUE(g.step("Choice (0-17) => ", "16\r"));
  ASSERT_TRUE(g.step("New FILEBASE (0-255) => ", "1\r"));
  ASSERT_TRUE(g.see("Can't move between different databases!"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Choice (0-17) => ", "16\r"));
  ASSERT_TRUE(g.step("New FILEBASE (0-255) => ", "2\r"));
  ASSERT_TRUE(g.see("A: Manuals"));
  // The area letter has to be chosen anew because each base has its own areas: A is General files
  // in base 0 and Manuals in base 2.
  ASSERT_TRUE(g.step("File Area => ", "a\r"));
  ASSERT_TRUE(g.see("FileBase successfully changed"));
  ASSERT_TRUE(g.see("16) FileBase (002)"));
  ASSERT_TRUE(g.step("Choice (0-17) => ", "0\r"));
  ASSERT_TRUE(g.see("CHANGE DONE"));
  const file_rec r = record(0);
  EXPECT_EQ(+r.WHO, 300);
  // The record keeps its number through the move, since both bases use one catalogue; only the
  // base in it changes, and the file goes from general to docs.
  EXPECT_EQ(+r.FILEBASE, 2);
  EXPECT_EQ(+r.AREA, 'A');
  EXPECT_TRUE(fs::exists(docs / "T.ZIP"));
  EXPECT_FALSE(fs::exists(general / "T.ZIP"));
}

}  // namespace
