// Finding and looking at files: the search's date checks and its marks in
// names and descriptions, READ's literal text and binary refusals, and who
// a protected file opens for.
#include "session/files/find_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/password.h"
#include "platform/console.h"
#include "session/menus/bases.h"
#include "common/text.h"
#include "session/logon/logon.h"
#include "session/files/file_info.h"
#include "session/files/files.h"
#include "session/messages/console_fixture.h"

namespace fs = std::filesystem;

namespace {

// Each row has one expected message, and several rows break more than one rule, which pins the
// order: 12/31/2027 is reported for its year before it is seen to lie in the future, and
// 02/29/1900 for its year before the length of February is looked at.
TEST(FindingFiles, SearchDateChecksInTheirOrder) {
  // A fixed day keeps the rows for today, tomorrow and next year true whenever the test runs.
  const scan_day today{2026, 12, 27};
  // "Invalid day." with its full stop comes from the flat range 1 to 31, and "Invalid day" without
  // it from the length of the month.
  struct row {
    const char* date;
    const char* fault;
  } rows[] = {
      {"12/27/2026", ""},
      {"01/01/1980", ""},
      {"02/29/2024", ""},
      {"12/28/2026", "Can't search into the future!"},
      {"12/31/2027", "Invalid year."},
      {"02/29/1991", "Invalid day"},
      {"04/31/2020", "Invalid day"},
      {"02/29/1900", "Invalid year."},
      {"13/01/2020", "Invalid month."},
      {"12/32/2020", "Invalid day."},
      {"12/31/1979", "Invalid year."},
      {"12-31-2020", "Invalid Date Format"},
      {"1/1/2020", "Invalid Date Format"},
      {"AB/CD/EFGH", "Invalid Date Format"},
  };
  for (const row& r : rows) EXPECT_EQ(search_date_fault(r.date, today), r.fault) << r.date;
}

// Both helpers take the text already in upper case, as ask_text delivers it.
TEST(FindingFiles, TheMatchShownInNameAndDescription) {
  EXPECT_EQ(highlighted_name("PROCOMM.ZIP", "COM"), "proCOMm.zip");
  EXPECT_EQ(highlighted_name("COMCOM.TXT", "COM"), "COMcom.txt") << "the first match only";
  EXPECT_EQ(bracketed_brief("Communications and commons", "COM"), "[Com]munications and commons");
  EXPECT_EQ(bracketed_brief("No match here", "COM"), "No match here");
  // The brackets make 83 characters, so the cut leaves the 78 x's and the opening bracket.
  EXPECT_EQ(bracketed_brief(std::string(78, 'x') + "com", "COM").size(), 79u) << "cut to 79 characters";
}

TEST(FindingFiles, ReadShowsTextAsItStands) {
  // Control bytes come out in caret form, while carriage return, line feed and tab pass through.
  EXPECT_EQ(literal_text("a\x1b[2Jb\r\n\tc\x07"), "a^[[2Jb\r\n\tc^G");
  // DEL has a caret form too; 0xff and 0x9b become dots.
  EXPECT_EQ(literal_text(std::string("x\x7f\xff\x9b" "y", 5)), "x^?..y");
  EXPECT_EQ(literal_text("caf\x82 \xdb"), "caf\x82 \xdb") << "CP437 letters and blocks stay";
  for (const char* binary : {"A.ZIP", "b.arc", "C.EXE", "D.DLL", "E.GIF"}) EXPECT_TRUE(binary_extension(binary)) << binary;
  // Just the last extension counts, and as a whole: A.ZIP.TXT is text, and ZIPX is not taken for
  // ZIP.
  for (const char* text : {"A.TXT", "README", "A.ZIP.TXT", "A.ZIPX"}) EXPECT_FALSE(binary_extension(text)) << text;
}

// Sets up three users whose numbers are their record positions: 0 has "sysop", 1 has
// "LongPassPhrase18ch" and 2 has "bobs". The session is reset before and after, so that no state
// passes between tests.
class FilePassword : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    go_online();
    ASSERT_EQ(logon().userdb.open(tmp / "user.dat", "USER"), 0);
    for (const char* pw : {"sysop", "LongPassPhrase18ch", "bobs"}) {
      user_rec u{};
      ASSERT_TRUE(store_pw(u.PASSWORD, pw));
      // Writing at count() appends, which gives the passwords their user numbers in the order of
      // the list.
      ASSERT_EQ(logon().userdb.write(logon().userdb.count(), u), 0);
    }
  }
  void TearDown() override { reset_session(); }
};

TEST_F(FilePassword, ItsOwnOrItsOwnersForHimAndUserZeroOnly) {
  file_rec own{};
  own.PRIVATE = 1;
  own.WHO = 1;
  // No password of its own: the owner's whole logon password.
  EXPECT_TRUE(file_password_opens(own, "longpassphrase18ch", 1));
  EXPECT_FALSE(file_password_opens(own, "LongPassPh", 1)) << "its first ten characters are not enough";
  EXPECT_TRUE(file_password_opens(own, "LongPassPhrase18ch", 0)) << "user 0";
  EXPECT_FALSE(file_password_opens(own, "LongPassPhrase18ch", 2)) << "another caller tests nobody's password";
  EXPECT_FALSE(file_password_opens(own, "", 1));
  // With no owner, a caller number of the same -1 must not pass as the owner.
  own.WHO = -1;
  EXPECT_FALSE(file_password_opens(own, "LongPassPhrase18ch", -1));
  // A password of its own: its first ten characters, in any case.
  file_rec pw{};
  pw.PRIVATE = 1;
  pw.WHO = 1;
  std::strcpy(pw.PASSWORD, "SESAME");
  EXPECT_TRUE(file_password_opens(pw, "sesame", 2));
  // Once the file has a password of its own, the owner's logon password no longer opens it, even
  // for the owner.
  EXPECT_FALSE(file_password_opens(pw, "LongPassPhrase18ch", 1));
  std::strcpy(pw.PASSWORD, "ABCDEFGHIJ");
  EXPECT_TRUE(file_password_opens(pw, "abcdefghijKLM", 2));
}

// By hand: --gtest_also_run_disabled_tests --gtest_filter='*Bench*'.
TEST_F(FilePassword, DISABLED_BenchSearchToTheLastOfAHundredThousandRecords) {
  // Times file_search over records of which just the last matches, so each round walks the whole
  // file.
  constexpr std::uint32_t RECORDS = 100000;
  set_config_text(cfg.SESSION_DIR, tmp / "data");
  fs::create_directories(tmp / "data");
  {
    // The block frees the records before the timing starts, and the temporary stream closes at the
    // end of its statement, so the file is complete when it is opened.
    std::vector<file_rec> all(RECORDS);
    for (std::uint32_t i = 0; i < RECORDS; ++i) {
      file_rec& r = all[i];
      r.AREA = 'A';
      set_field_text(r.NAME, i + 1 == RECORDS ? "NEEDLE.TXT" : str_printf("F%07u.TXT", i));
      set_field_text(r.DATE, "12/01/2026");
      set_field_text(r.BRIEF, "A file of the haystack");
    }
    std::ofstream(tmp / "data/FILE.DAT", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size() * sizeof(file_rec)));
  }
  ASSERT_EQ(bases().filedb.open(tmp / "data/FILE.DAT", "FILE"), 0);
  session().cur_filebase = 0;
  bases().file_list_areas = "A";
  // A long page is meant to keep the More prompt from taking one of the queued keys.
  user.LINES_PAGE = 60;
  std::vector<double> ms;
  for (int round = 0; round < 5; ++round) {
    // The keys answer in turn: area A, the text "needle", Enter for the default date and Enter for
    // the closing pause.
    platform::kbd_push_bytes("a\rneedle\r\r\r");
    auto t0 = std::chrono::steady_clock::now();
    file_search();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // After sorting five times, index 2 is the median, 0 the fastest and 4 the slowest.
  std::printf("search of %u records to the last: median %.2f ms (%.2f-%.2f)\n", RECORDS, ms[2], ms[0], ms[4]);
}

}  // namespace
