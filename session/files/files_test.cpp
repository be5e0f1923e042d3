// The file routines: the listing line's tidying, the lookup's forms and
// the archive twin, the download estimate and the transfer figures with
// their zero cases, the entry's figures and who sees a protected record;
// the lookup and the purge over a file.dat at the local console.
#include "session/files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/record_file.h"
#include "common/text.h"
#include "platform/clock.h"
#include "session/files/file_seams.h"
#include "session/files/listing.h"
#include "session/files/marked.h"
#include "session/messages/console_fixture.h"

namespace fs = std::filesystem;

namespace {

// Pairs each figure line with and without the download count. The cut starts at "DLs: " itself, so
// the space before it stays, and blanking the expiry text must not shift what follows.
TEST(FileRoutines, TidyListLine) {
  struct row {
    const char* in;
    bool show_dls;
    const char* out;
  } rows[] = {
      {"   1024 - EXPIRES: 01/02/2027 DLs: 3", true, "   1024 - EXPIRES: 01/02/2027 DLs: 3"},
      {"   1024 - EXPIRES: 01/02/2027 DLs: 3", false, "   1024 - EXPIRES: 01/02/2027 "},
      {"   1024 - EXPIRES: No Expire. DLs: 3", true, "   1024                       DLs: 3"},
      {"   1024 - EXPIRES: No Expire. DLs: 3", false, "   1024                       "},
      {"no figures", false, "no figures"},
  };
  for (const row& r : rows) {
    std::string line = r.in;
    tidy_list_line(line, r.show_dls);
    EXPECT_EQ(line, r.out) << r.in << " show_dls=" << r.show_dls;
  }
}

TEST(FileRoutines, RecordNumbersAndTheArchiveTwin) {
  struct number {
    const char* spec;
    bool ok;
    std::uint32_t n;
  } numbers[] = {
      {"#4", true, 4},          {"#4.", true, 4},          {"#0", true, 0},
      {"#4294967295", true, 4294967295u},                  {"#4294967296", false, 0},
      {"#99999999999999999999", false, 0},                 {"#", false, 0},
      {"#X", false, 0},         {"4", false, 0},
  };
  for (const number& r : numbers) {
    // N starts at a value no row expects, so a success that failed to store its number would show.
    // For refused rows only the result is checked.
    std::uint32_t n = 12345;
    EXPECT_EQ(parse_record_number(r.spec, n), r.ok) << r.spec;
    if (r.ok) {
      EXPECT_EQ(n, r.n) << r.spec;
    }
  }
  // The names differ in case as well as in type, which shows that the stems are compared without
  // regard to case.
  EXPECT_TRUE(archive_twins("GAME.ZIP", "game.arc"));
  EXPECT_FALSE(archive_twins("GAME.ZIP", "GAME.ZIP")) << "the same name is no twin";
  EXPECT_FALSE(archive_twins("GAME.ZIP", "GAME.TXT"));
  EXPECT_FALSE(archive_twins("GAME.ZIP", "GAMES.ARC"));
}

TEST(FileRoutines, DownloadEstimate) {
  struct row {
    std::uint32_t size;
    std::int32_t cps;
    std::uint32_t baud;
    std::uint32_t minutes, seconds, rounded;
  } rows[] = {
      {0, 240, 2400, 0, 0, 0},              // an empty file
      {240 * 90, 240, 2400, 1, 30, 2},      // 30 seconds round up
      {240 * 89, 240, 2400, 1, 29, 1},
      {9600, 0, 9600, 0, 10, 0},            // no CPS: the connect rate's tenth
      {1000, 0, 5, 16, 40, 17},             // below 10 bit/s: one byte a second, no division by zero
      {1000, -5, 0, 16, 40, 17},
      {0xFFFFFFFFu, 1, 0, 71582788, 15, 71582788},
  };
  // In the slow rows 5 / 10 is 0 and is raised to 1, so 1000 bytes take 1000 seconds, or 16
  // minutes 40. The largest size at 1 a second is 71582788 * 60 + 15 seconds, which still fits 32
  // bits.
  for (const row& r : rows) {
    dl_estimate e = estimate_download(r.size, r.cps, r.baud);
    EXPECT_EQ(e.minutes, r.minutes) << r.size << " at " << r.cps;
    EXPECT_EQ(e.seconds, r.seconds) << r.size << " at " << r.cps;
    EXPECT_EQ(e.rounded_minutes, r.rounded) << r.size << " at " << r.cps;
  }
}

TEST(FileRoutines, TransferFigures) {
  auto at = [](int h1, int m1, int s1, int h2, int m2, int s2) {
    xfer_times t;
    t.start_hour = h1, t.start_minute = m1, t.start_second = s1;
    t.end_hour = h2, t.end_minute = m2, t.end_second = s2;
    return t;
  };
  // Over midnight.
  xfer_figures x = transfer_figures(at(23, 59, 50, 0, 0, 10), 20000, 9600, false, 0);
  EXPECT_EQ(x.elapsed, 20u);
  EXPECT_EQ(x.cps, 1000u);
  // 9600 / 10 is 960 bytes a second, so a rate of 1000 comes out at about 104%: the efficiency is
  // not held to 100.
  EXPECT_DOUBLE_EQ(x.efficiency, 1000.0 / 960.0 * 100.0);
  // Upload compensation: 90 s at 2 a minute is 3, 59 s nothing.
  EXPECT_EQ(transfer_figures(at(10, 0, 0, 10, 1, 30), 9000, 2400, true, 2).compensation, 3u);
  // One second short of a minute, the 30-second rounding must not grant anything by itself.
  EXPECT_EQ(transfer_figures(at(10, 0, 0, 10, 0, 59), 9000, 2400, true, 2).compensation, 0u);
  // The same 90 seconds as the first upload case, but as a download, so only the direction can
  // make the difference.
  EXPECT_EQ(transfer_figures(at(10, 0, 0, 10, 1, 30), 9000, 2400, false, 2).compensation, 0u);
  // Zero cases: no time, no connect rate, no bytes.
  x = transfer_figures(at(10, 0, 0, 10, 0, 0), 9000, 2400, true, 2);
  EXPECT_EQ(x.elapsed, 0u);
  EXPECT_EQ(x.cps, 0u);
  x = transfer_figures(at(10, 0, 0, 10, 0, 9), 9000, 0, false, 0);
  EXPECT_EQ(x.cps, 1000u);
  // 9000 bytes in 9 seconds still give a rate; only the comparison with a connect rate of 0 is
  // left out.
  EXPECT_EQ(x.efficiency, 0.0);
  EXPECT_EQ(transfer_figures(at(10, 0, 0, 10, 0, 9), 0, 2400, false, 0).cps, 0u);
  // Narrow fields take the figure capped.
  EXPECT_EQ(cap_i16(100000), 32767);
  EXPECT_EQ(cap_i16(-3), 0);
  EXPECT_EQ(cap_u8(300), 255);
  EXPECT_EQ(cap_u8(-1), 0);
}

TEST(FileRoutines, EntryFiguresAndWhoSeesARecord) {
  file_rec r{};
  r.SIZE = 1024;
  r.DL = 7;
  r.FILEBASE = 0;
  r.AREA = 'A';
  set_field_text(r.EXPDATE, "01/02/2027");
  EXPECT_EQ(entry_figures(r, 299, 'U', true), "    1024 - EXPIRES: 01/02/2027 DLs: 7     #299");
  // The 'E' form puts the day first with dots, so 01/02/2027 becomes 02.01.2027. Without the
  // download count its place is filled with spaces.
  EXPECT_EQ(entry_figures(r, 299, 'E', false), "    1024 - EXPIRES: 02.01.2027            #299");
  set_field_text(r.EXPDATE, "");
  // With no date the expiry text is blank, and a position too large for 16 bits is still printed
  // in full.
  EXPECT_EQ(entry_figures(r, 70000, 'U', false), "    1024                                  #70000");

  // The viewer starts in the RJE area as caller 5. From here on each check builds on the values
  // the ones before it left behind, so their order matters.
  list_viewer v;
  v.base = 0;
  v.area = 'R';
  v.caller_id = 5;
  v.rje_area = 'R';
  v.show_protected = true;
  file_rec p = r;
  p.AREA = 'R';
  p.PRIVATE = 1;
  p.WHO = 9;
  EXPECT_FALSE(listed_for(p, v)) << "another caller's protected file in the RJE area";
  p.WHO = 5;
  EXPECT_TRUE(listed_for(p, v)) << "his own";
  p.WHO = 9;
  v.caller_id = 0;
  EXPECT_TRUE(listed_for(p, v)) << "user 0 sees every file";
  v.caller_id = 5;
  // Moves both record and viewer to area A with the owner still 9, so show_protected alone decides
  // the next two checks.
  p.AREA = v.area = 'A';
  EXPECT_TRUE(listed_for(p, v)) << "protected files shown outside the RJE area";
  v.show_protected = false;
  EXPECT_FALSE(listed_for(p, v));
  p.PRIVATE = 0;
  EXPECT_TRUE(listed_for(p, v));
  p.FILEBASE = 2;
  EXPECT_FALSE(listed_for(p, v)) << "another base's record";
  // Back to the viewer's base first, so that the deleted mark is the only reason left to hide the
  // record.
  p.FILEBASE = 0;
  p.DELETED = 1;
  EXPECT_FALSE(listed_for(p, v));
}

// Gives each test a session at the local console with an empty file.dat in base 0 and a directory
// for area A. The resets come before the settings because the state lives in statics that outlast
// a test, and they run again in TearDown so nothing reaches the next one.
class FileBase : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_files();
    set_config_text(cfg.SESSION_DIR, tmp / "data");
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "area");
    user.LEVEL = 20;
    go_online();
    ASSERT_EQ(bases().filedb.open(tmp / "data/FILE.DAT", "FILE"), 0);
    bases().area_dirs['A' - 'A'] = tmp / "area";
    session().cur_filebase = 0;
  }
  void TearDown() override {
    reset_session();
    reset_files();
  }
  // Appends a record and returns its position, counted from 0. The area letter is stored small on
  // purpose: a lookup that answers 'A' shows that it is turned into a capital.
  std::uint32_t add(const char* name, std::uint8_t base = 0, const char* expires = "") {
    file_rec r{};
    r.AREA = 'a';
    r.FILEBASE = base;
    set_field_text(r.NAME, name);
    set_field_text(r.EXPDATE, expires);
    std::uint32_t n = 0;
    EXPECT_EQ(bases().filedb.append(r, n), 0);
    return n;
  }
};

// The records land at positions 0 to 4 in the order added: ONE, OTHER, GONE, GAME and FOUR. The
// numbers asked for below depend on that order.
TEST_F(FileBase, LookupByNumberByNameAndTheTwin) {
  add("ONE.TXT");
  add("OTHER.TXT", 2);
  add("GONE.TXT");
  file_rec gone{};
  ASSERT_EQ(bases().filedb.read(2, gone), 0);
  gone.DELETED = 1;
  ASSERT_EQ(bases().filedb.write(2, gone), 0);
  add("GAME.ARC", 0, "01/01/1990");
  add("FOUR.TXT");

  std::string spec = "#4.";
  EXPECT_EQ(find_file(spec), 'A');
  EXPECT_EQ(spec, "FOUR.TXT") << "a number turns into the file's name";
  EXPECT_EQ(files().cur_file_pos, 4u);
  // Each is missed for its own reason: #5 is past the end, #1 lies in base 2, #2 is deleted and
  // the long number does not fit 32 bits. The names repeat the absent, other-base and deleted
  // cases.
  for (const char* miss : {"#5", "#1", "#2", "#4294967296", "NOPE.TXT", "OTHER.TXT", "GONE.TXT"}) {
    spec = miss;
    EXPECT_EQ(find_file(spec), 0) << miss;
  }
  spec = "one.txt";
  EXPECT_EQ(find_file(spec), 'A');
  EXPECT_EQ(files().cur_file_pos, 0u);
  // The twin answers even though it has expired, and is not purged.
  spec = "game.zip";
  EXPECT_EQ(find_file(spec), 'A');
  EXPECT_EQ(files().cur_file_pos, 3u);
  EXPECT_NE(screen().find("That file exists as \"GAME.ARC\""), std::string::npos) << screen();
  // Asked for by its own name, the expired file is purged and not found.
  spec = "GAME.ARC";
  // Has to follow the twin check, because the purge empties the name and there would be no twin
  // left to find.
  EXPECT_EQ(find_file(spec), 0);
  // A base out of range, and one the caller may not use.
  clear_screen();
  // 300 is above 255, so the lookup stops at the syntax text before any base is changed.
  spec = "ONE.TXT:300";
  EXPECT_EQ(find_file(spec), 0);
  EXPECT_NE(screen().find("Syntax: #nnnnn:bbb or filename[.ext][:bbb]"), std::string::npos) << screen();
  spec = "ONE.TXT:7";
  EXPECT_EQ(find_file(spec), 0);
  EXPECT_NE(screen().find("Unused or Unauthorized Filebase (7)"), std::string::npos) << screen();
  spec = "ONE.TXT:0";
  EXPECT_EQ(find_file(spec), 'A') << "the current base needs no message";
}

TEST_F(FileBase, APurgeWritesOnlyItsRecordAtItsPosition) {
  // 300 records put the last one beyond what a one-byte number can hold. It expires today, all the
  // others tomorrow.
  for (int i = 0; i < 300; ++i) add(i == 299 ? "OLD.TXT" : "KEEP.TXT", 0, i == 299 ? date(0).c_str() : date(1).c_str());
  std::ofstream(tmp / "area/OLD.TXT") << "old";
  std::ofstream(tmp / "area/KEEP.TXT") << "keep";
  ASSERT_TRUE(read_cur_file(299));
  EXPECT_EQ(file_expired(), 1) << "a file expires on its expiry date";
  EXPECT_EQ(purge_if_expired(), 1);
  file_rec r{};
  ASSERT_EQ(bases().filedb.read(299, r), 0);
  EXPECT_EQ(+r.DELETED, 1);
  EXPECT_STREQ(r.NAME, "");
  EXPECT_EQ(bases().filedb.count(), 300u) << "file.dat never shrinks";
  // 299 % 256 is 43, the record that would be hit if the write went by a one-byte number.
  ASSERT_EQ(bases().filedb.read(299 % 256, r), 0);
  EXPECT_EQ(+r.DELETED, 0) << "the record its one-byte number names is untouched";
  EXPECT_STREQ(r.NAME, "KEEP.TXT");
  EXPECT_FALSE(fs::exists(tmp / "area/OLD.TXT"));
  EXPECT_TRUE(fs::exists(tmp / "area/KEEP.TXT"));
  // An untouched record that expires tomorrow gives the other side of the date limit.
  ASSERT_TRUE(read_cur_file(5));
  EXPECT_EQ(file_expired(), 0) << "tomorrow has not come";
}

TEST_F(FileBase, MarkedFilesByBaseAndPosition) {
  EXPECT_EQ(mark_file({0, 299}), mark_result::added);
  EXPECT_EQ(mark_file({2, 299}), mark_result::added) << "the same position of another base";
  EXPECT_EQ(mark_file({0, 299}), mark_result::duplicate);
  // Two marks stand already, since the duplicate added none; 48 more make 50 and fill the list.
  for (std::uint32_t i = 0; i < 48; ++i) EXPECT_EQ(mark_file({1, i}), mark_result::added);
  EXPECT_EQ(mark_file({1, 100}), mark_result::full);
  EXPECT_EQ(marked_count(), MARKED_MAX);
  EXPECT_TRUE(unmark_file({0, 299}));
  EXPECT_FALSE(unmark_file({0, 299}));
  std::vector<marked_entry> left = marked_entries();
  ASSERT_EQ(left.size(), 49u);
  EXPECT_EQ(left[0], (marked_entry{2, 299})) << "later entries move down";
  // drop_marked takes no argument: it goes by the base and position of the current record, so both
  // are set first.
  files().cur_file.FILEBASE = 2;
  files().cur_file_pos = 299;
  drop_marked();
  EXPECT_FALSE(is_marked({2, 299}));
}

}  // namespace

// By hand: --gtest_also_run_disabled_tests --gtest_filter='*Bench*'.
TEST_F(FileBase, DISABLED_BenchFirstPageOfAHundredThousandRecords) {
  constexpr std::uint32_t RECORDS = 100000;
  {
    // The inner block releases the 100000 records before the timing starts.
    std::vector<file_rec> all(RECORDS);
    for (std::uint32_t i = 0; i < RECORDS; ++i) {
      file_rec& r = all[i];
      // Wraps round every 256 records, so it cannot serve as a position.
      r.RECNUM = static_cast<std::uint8_t>(i);
      r.AREA = 'A';
      set_field_text(r.NAME, str_printf("F%07u.TXT", i));
      set_field_text(r.DATE, "12/01/2026");
      set_field_text(r.BRIEF, "A file");
    }
    // Writes the records as one raw image instead of appending them singly. This replaces the file
    // while filedb has it open, so the count is checked afterwards.
    std::ofstream(tmp / "data/FILE.DAT", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size() * sizeof(file_rec)));
  }
  ASSERT_EQ(bases().filedb.count(), RECORDS);
  set_field_letters(user.FILE_L_AREAS, "A");
  bases().file_list_areas = "A";
  bases().area_names[0] = "General";
  user.LINES_PAGE = 23;
  user.FILELIST_PREF = 'C';
  std::vector<double> ms;
  for (int round = 0; round < 5; ++round) {
    // The keys are queued before the clock starts, so no waiting for input is measured.
    platform::kbd_push_bytes("a\rs\r\r");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(file_list(), 1);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // Once the five times are sorted, index 2 is the median and 0 and 4 are the extremes.
  std::sort(ms.begin(), ms.end());
  std::printf("first page of %u records: median %.2f ms (%.2f-%.2f)\n", RECORDS, ms[2], ms[0], ms[4]);
}
