// Finding files end to end over the demo's pipe node: the text search by
// name and description with its date filter, the new-files scan that
// remembers the day of the last scan (the sessions' clock moved between two
// calls), file information by number and name, a text file read as it
// stands, a binary file refused, the caller's statistics, and a protected
// file opened with its owner's logon password only by him.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/test_support.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"

using namespace demo;

namespace {

// Ann and Bob share this password, so the protected-file test can tell ownership from mere
// knowledge of the password.
const std::string OWNER_PW = "LongPassPhrase18ch";  // 18 characters

void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
  r.CPS = 1000;
  // Comes back in the statistics test as the free download area R.
  set_field_letters(r.FREE_DL_AREAS, "R");
}


// The sessions' clock from a file the test rewrites between calls.
struct MovedClock {
  // Stays false when the faketime library is not found; a test must check it and skip, since the
  // sessions would then run on the real clock.
  bool on = false;
  fs::path file;
  // Works through environment variables, which a process inherits when it is started, so the
  // object must exist before start is called. FAKETIME_ONLY_CMDS limits the shift to vsession, and
  // FAKETIME_NO_CACHE has the file read again rather than remembered, so a later set takes effect.
  explicit MovedClock(const fs::path& dir) : file(dir / "faketime.rc") {
    std::string lib = platform::testing::faketime_library();
    if (lib.empty()) return;
    set("+0");
    ::setenv("LD_PRELOAD", lib.c_str(), 1);
    ::setenv("FAKETIME_TIMESTAMP_FILE", file.c_str(), 1);
    ::setenv("FAKETIME_NO_CACHE", "1", 1);
    ::setenv("FAKETIME_ONLY_CMDS", "vsession", 1);
    ::setenv("ASAN_OPTIONS", platform::testing::asan_options_for_preload().c_str(), 1);
    on = true;
  }
  // The temporary stream truncates the file and closes it at the end of the statement, so the new
  // time is on disk before the next call. A spec with a leading @ sets a starting time from which
  // the clock runs on.
  void set(const std::string& spec) { std::ofstream(file) << spec << "\n"; }
  // Unsets the preload and faketime variables, so programs that later tests start do not inherit
  // the shifted clock.
  ~MovedClock() {
    for (const char* v : {"LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE", "FAKETIME_ONLY_CMDS"})
      ::unsetenv(v);
  }
};

struct PipeFinding : FileCalls {
  void users() {
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, OWNER_PW, ann));
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    // The number matters: Bob logs on as /2, while Ann is /1 and owns the records that file makes.
    ASSERT_EQ(w.add("BOB", "", "JONES", OWNER_PW, ann), 2u) << "the same logon password as Ann";
  }
  // file.dat: base 2's documents between the base-0 files FILES names.
  void catalogue(const std::vector<file_rec>& files) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    for (std::uint32_t i = 0; i < 20; ++i) {
      // The given files take the numbers from 0 in their order and base 2 documents fill up the 20
      // records. With four files given, the rest are DOC004.TXT to DOC019.TXT.
      file_rec r = i < files.size() ? files[i] : file_rec{};
      if (i >= files.size()) {
        r.FILEBASE = 2;
        r.AREA = 'A';
        set_field_text(r.NAME, str_printf("DOC%03u.TXT", i));
        set_field_text(r.DATE, "12/01/2026");
        // Contains "com", the text the search test looks for, so a search that ignored the base
        // would turn these records up.
        set_field_text(r.BRIEF, "Communications of base 2");
      }
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(r, n), 0);
    }
  }
  // Builds a base 0 record owned by Ann, unprotected and without an expiry date; tests change the
  // returned copy where they need more. Size, download count, time and upload method are fixed
  // here and read back by the information test.
  static file_rec file(char area, const char* name, const char* date, const char* brief) {
    file_rec r{};
    r.AREA = area;
    set_field_text(r.NAME, name);
    set_field_text(r.DATE, date);
    set_field_text(r.TIME, "10:30");
    set_field_text(r.DATELAST, date);
    set_field_text(r.BRIEF, brief);
    r.SIZE = 120000;
    r.DL = 4;
    r.WHO = 1;
    r.UL_METHOD = 'Z';
    return r;
  }
  // Tests read the log after goodbye, when the call's entries are expected to be there.
  std::string activity() { return file_text(d.work / "data" / "logs" / "activity.1"); }
};

TEST_F(PipeFinding, SearchByNameAndDescriptionWithItsDateFilter) {
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(catalogue({
      file('A', "PROCOMM.ZIP", "12/05/2026", "A terminal program"),
      file('A', "GUIDE.TXT", "12/06/2026", "Communications for beginners"),
      file('A', "OLDCOM.TXT", "01/02/2020", "An old one"),
      file('B', "NOTHING.TXT", "12/06/2026", "Nothing to find"),
  }));
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", OWNER_PW));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "s\r"));
  ASSERT_TRUE(g.step("Which area to search (A-Z, + or * for all, ? for list, blank to quit) => ", "9\r"));
  ASSERT_TRUE(g.see("Invalid Area!"));
  ASSERT_TRUE(g.step("? for list, blank to quit) => ", "+\r"));
  ASSERT_TRUE(g.see("It is NOT a filename directory search"));
  ASSERT_TRUE(g.step("Text to search for (blank quits) => ", "c*m\r"));
  ASSERT_TRUE(g.see("Wildcards not allowed in search!"));
  ASSERT_TRUE(g.step("Text to search for (blank quits) => ", "com\r"));
  // 1991 was not a leap year, so 29 February is refused and the date is asked for again.
  ASSERT_TRUE(g.step("Files newer than (MM/DD/YYYY) (ENTER=01/01/1980) => ", "02/29/1991\r"));
  ASSERT_TRUE(g.see("Invalid day"));
  ASSERT_TRUE(g.step("Files newer than (", "12/01/2026\r"));
  // A hit in a file name is shown by case: the name goes to lower case and the matched letters to
  // capitals, so PROCOMM.ZIP becomes proCOMm.zip. The typed "com" matches whatever the case.
  ASSERT_TRUE(g.see("proCOMm.zip"));
  ASSERT_TRUE(g.see("#0"));
  ASSERT_TRUE(g.see("A terminal program"));
  ASSERT_TRUE(g.see("GUIDE.TXT"));
  // In a description the hit is put in brackets and keeps its own case. GUIDE.TXT has no hit in
  // its name, so that stays in plain capitals above.
  ASSERT_TRUE(g.see("[Com]munications for beginners"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  std::string out = c->caller.output();
  EXPECT_EQ(out.find("OLDCOM"), std::string::npos) << "dated before the filter";
  // Both spellings are checked, because a listed hit would have its name rewritten as oldCOM.
  EXPECT_EQ(out.find("oldCOM"), std::string::npos);
  EXPECT_EQ(out.find("DOC0"), std::string::npos) << "another base";
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
}

TEST_F(PipeFinding, NewFilesOffersTheDayOfTheLastScan) {
  // Declared ahead of the calls, so the variables are set before the node starts and stay set
  // until the calls are over.
  MovedClock clock(d.work);
  if (!clock.on) GTEST_SKIP() << "faketime is not installed";
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(catalogue({
      file('A', "EARLY.TXT", "12/20/2026", "Before the first scan"),
      file('A', "LATER.TXT", "12/29/2026", "After the first scan"),
      file('B', "UPLOAD.TXT", "12/29/2026", "Area B, after the first scan"),
  }));
  // The first call on 12/25, the second on 12/30.
  clock.set("@2026-12-25 12:00:00");
  ASSERT_NO_FATAL_FAILURE(start());
  {
    // The inner block ends the first call before user.dat is read and the clock is moved.
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", OWNER_PW));
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "n\r"));
    ASSERT_TRUE(g.step("Which area (A-Z, + or * for all, ? for list, blank to quit) => ", "+\r"));
    // A new caller's first scan starts at the beginning; a day after
    // today is refused.
    ASSERT_TRUE(g.step("Enter date MM/DD/YYYY (default = 01/01/1980) => ", "12/26/2026\r"));
    ASSERT_TRUE(g.see("Invalid Date!"));
    ASSERT_TRUE(g.step("blank to quit) => ", "+\r"));
    ASSERT_TRUE(g.step("(default = 01/01/1980) => ", "\r"));
    ASSERT_TRUE(g.see("EARLY.TXT"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("File Menu (", "n\r"));
    ASSERT_TRUE(g.step("blank to quit) => ", "a\r"));
    // A scan of one area words its date prompt differently. The match starts after the default
    // date, which this step does not check.
    ASSERT_TRUE(g.step(") or enter MM/DD/YYYY => ", "12/21/2026\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye(g));
  }
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  // What is kept is the day the scan ran, not the date typed: the last scan was given 12/21 and
  // the record still says 12/25.
  EXPECT_STREQ(w.read(1).NEWFILES_DATE, "12/25/2026") << "kept in user.dat";
  EXPECT_STREQ(w.read(1).area_dates[0], "12/25/2026");
  clock.set("@2026-12-30 12:00:00");
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", OWNER_PW));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "n\r"));
  ASSERT_TRUE(g.step("blank to quit) => ", "+\r"));
  ASSERT_TRUE(g.step("Enter date MM/DD/YYYY (default = 12/25/2026) => ", "\r"));
  // With 12/25 as the default, the two files of 12/29 are new, while EARLY.TXT of 12/20 falls
  // before it.
  ASSERT_TRUE(g.see("LATER.TXT"));
  ASSERT_TRUE(g.see("UPLOAD.TXT"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("File Menu (", "n\r"));
  ASSERT_TRUE(g.step("blank to quit) => ", "a\r"));
  ASSERT_TRUE(g.step("Date (ENTER=12/25/2026) or enter MM/DD/YYYY => ", "\r"));
  ASSERT_TRUE(g.see("LATER.TXT"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // This output belongs to the second call alone, so the EARLY.TXT listed in the first one cannot
  // disturb the check.
  std::string out = c->caller.output();
  EXPECT_EQ(out.find("EARLY.TXT"), std::string::npos) << "dated before the last scan";
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_NE(activity().find("New Files Search 12/25/2026 (area=+)"), std::string::npos) << activity();
}

TEST_F(PipeFinding, InformationReadingAndStatistics) {
  ASSERT_NO_FATAL_FAILURE(users());
  file_rec shown = file('A', "SHOWN.TXT", "12/05/2026", "A text with commands in it");
  // A date far ahead makes the information screen print its expiry line while the file still
  // counts as current.
  set_field_text(shown.EXPDATE, "12/31/2099");
  ASSERT_NO_FATAL_FAILURE(catalogue({
      file('A', "FIRST.TXT", "12/05/2026", "The first"),
      shown,
      file('A', "PROGRAM.ZIP", "12/05/2026", "A program"),
  }));
  const fs::path general = d.work / "files" / "general";
  fs::create_directories(general);
  // The text holds a variable assignment and a clear-screen sequence, which would both act if the
  // file were displayed as a menu screen. In the literal, the bracket ends the hex escape, as it
  // is not a hex digit.
  std::ofstream(general / "SHOWN.TXT") << "before @Z1=\"x\";@Z1; \x1b[2J after\r\nsecond line\r\n";
  std::ofstream(general / "PROGRAM.ZIP") << "PK";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", OWNER_PW));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "i\r"));
  // Numbers start at 0, so #1 is the second record of the catalogue, SHOWN.TXT.
  ASSERT_TRUE(g.step("Information on which file (or #nnnn) (blank quits) => ", "#1\r"));
  ASSERT_TRUE(g.see("Filename: SHOWN.TXT"));
  ASSERT_TRUE(g.see("File area: A (General files)"));
  ASSERT_TRUE(g.see("Uploaded with ZMODEM protocol"));
  ASSERT_TRUE(g.see("Uploaded on 12/05/2026 at 10:30"));
  ASSERT_TRUE(g.see("Uploader: /1 (ANN SMITH)"));
  ASSERT_TRUE(g.see("File expires on 12/31/2099"));
  // The size comes from the record: the file on disk holds only two short lines.
  ASSERT_TRUE(g.see("Size is 120000 bytes"));
  ASSERT_TRUE(g.see("File was downloaded 4 times"));
  ASSERT_TRUE(g.see("Estimated download time: "));
  ASSERT_TRUE(g.see("A text with commands in it"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("File Menu (", "i\r"));
  // A name typed in small letters finds the record. FIRST.TXT was never written to disk, so the
  // information comes from the catalogue.
  ASSERT_TRUE(g.step("(blank quits) => ", "first.txt\r"));
  ASSERT_TRUE(g.see("Filename: FIRST.TXT"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // READ shows the text as it stands: the command character and ESC.
  ASSERT_TRUE(g.step("File Menu (", "r\r"));
  ASSERT_TRUE(g.step("Name of file (or #nnnn) to read? (blank quits) => ", "shown.txt\r"));
  // The assignment appears as typed, and the ESC byte is shown as the two characters ^ and [.
  ASSERT_TRUE(g.see("before @Z1=\"x\";@Z1; ^[[2J after"));
  ASSERT_TRUE(g.see("second line"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("File Menu (", "r\r"));
  ASSERT_TRUE(g.step("to read? (blank quits) => ", "program.zip\r"));
  ASSERT_TRUE(g.see("Sorry, PROGRAM.ZIP is a binary (unreadable) file"));
  // A refused file leads back to the name prompt, and a blank answer is needed to get out.
  ASSERT_TRUE(g.step("to read? (blank quits) => ", "\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("File Menu (", "t\r"));
  ASSERT_TRUE(g.see("Your adjusted CPS (characters/second) transfer rate is: "));
  ASSERT_TRUE(g.see("Your upload areas: B"));
  ASSERT_TRUE(g.see("Your download areas: ABR"));
  ASSERT_TRUE(g.see("FREE download areas (not affecting UL/DL ratio): R"));
  ASSERT_TRUE(g.see("Your list areas: ABR"));
  ASSERT_TRUE(g.see("You've downloaded 0 files from FREE download areas"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  std::string out = c->caller.output();
  // Searches the whole call for the raw ESC sequence, which the caret form seen above does not
  // contain.
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "the file's ESC never reached the caller";
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_NE(activity().find("Displayed file INFO on \"SHOWN.TXT\" (area=A)"), std::string::npos);
}

TEST_F(PipeFinding, AProtectedFileOpensWithItsOwnersLogonPasswordOnlyForHim) {
  ASSERT_NO_FATAL_FAILURE(users());
  file_rec own = file('A', "OWN.TXT", "12/05/2026", "Ann's own");
  // file already set the owner to Ann, so protection is the one thing to add; the record itself is
  // given no password.
  own.PRIVATE = 1;
  ASSERT_NO_FATAL_FAILURE(catalogue({own}));
  std::ofstream(d.work / "files" / "general" / "OWN.TXT") << "for Ann's eyes\r\n";
  ASSERT_NO_FATAL_FAILURE(start());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", OWNER_PW));
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "r\r"));
    ASSERT_TRUE(g.step("to read? (blank quits) => ", "own.txt\r"));
    ASSERT_TRUE(g.see("** File is password protected! **"));
    // Ann's logon password is accepted for the file because she is its owner.
    ASSERT_TRUE(g.step("Password (blank quits) => ", OWNER_PW + "\r"));
    ASSERT_TRUE(g.see("for Ann's eyes"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye(g));
  }
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  // Bob types the very same characters as Ann did, so a check of the password alone would let him
  // in; the refusals below must come from his not being the owner.
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", OWNER_PW));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "r\r"));
  ASSERT_TRUE(g.step("to read? (blank quits) => ", "own.txt\r"));
  // Three tries are refused one by one, and the third leads to the log entry checked at the end.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(g.step("Password (blank quits) => ", OWNER_PW + "\r"));
    ASSERT_TRUE(g.see("Incorrect Password!"));
  }
  // Checked on Bob's own call, whose output starts empty of what Ann was shown.
  EXPECT_EQ(c->caller.output().find("for Ann's eyes"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_NE(activity().find("Wrong password 3 times for file \"OWN.TXT\""), std::string::npos) << activity();
}

}  // namespace
