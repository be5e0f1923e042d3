// The RJE area's archives: the free name (an index taken by either
// extension, 16 at most), the expiry by the calendar, the record, and the
// host's zip and arc packing files given by path, never as options.
#include <gtest/gtest.h>

#include "common/archive_types.h"
#include "common/field_text.h"
#include "common/file_test_support.h"
#include "common/rje_archive.h"
#include "platform/path.h"

namespace {

using RjeArchive = TempDirTest;

// Gives the resolved form, so that it compares with path(), and a readable word when there is no
// name.
std::string free_name(const std::filesystem::path& dir, std::uint32_t id, char kind) {
  auto name = free_rje_archive(dir.string(), id, kind);
  return name ? platform::resolve_path(*name) : std::string("(none)");
}

TEST_F(RjeArchive, TheFirstIndexNeitherExtensionHolds) {
  write("U5@0.zip", "z");
  write("U5@1.ARC", "a");  // any case takes it
  // Index 2 of another ID must not count against ID 5, whose first free index is 2 for both kinds.
  write("U6@2.zip", "other caller");
  EXPECT_EQ(free_name(dir_, 5, 'Z'), path("U5@2.zip"));
  EXPECT_EQ(free_name(dir_, 5, 'A'), path("U5@2.arc"));
  // Odd indexes become arc and even ones zip. With 0 and 1 from above, all of 0 to 15 are taken,
  // whichever kind is asked for.
  for (int n = 2; n < 16; ++n) write(rje_archive_file_name(5, n, n % 2 ? 'A' : 'Z'), "x");
  EXPECT_EQ(rje_archive_file_name(5, 15, 'A'), "U5@f.arc");
  EXPECT_FALSE(free_rje_archive(dir_.string(), 5, 'Z').has_value()) << "a 17th name is never made";
  // The largest 32-bit ID must come out unsigned.
  EXPECT_EQ(free_name(dir_, 4294967295u, 'Z'), path("U4294967295@0.zip"));
}

TEST(RjeArchiveDates, ExpiryStepsThroughMonthEndsAndLeapYears) {
  // 2000 is a leap year and 2100 is not, so the same five days from 02/25 end on 03/01 in one and
  // on 03/02 in the other. The December rows carry into the next year.
  struct row {
    int y, m, d, days;
    const char* want;
  } rows[] = {
      {2000, 2, 25, 5, "03/01/2000"}, {2100, 2, 25, 5, "03/02/2100"}, {2026, 12, 31, 1, "01/01/2027"},
      {2024, 2, 28, 1, "02/29/2024"}, {2026, 12, 27, 7, "01/03/2027"}, {2026, 1, 31, 30, "03/02/2026"},
  };
  for (const row& r : rows) EXPECT_EQ(date_after(r.y, r.m, r.d, r.days), r.want) << r.m << "/" << r.d << "/" << r.y;
}

TEST(RjeArchiveRecord, PrivateWithoutPasswordOfBaseZero) {
  rje_record_fields f;
  f.name = "U70000@3.zip";
  f.size = 1234;
  f.area = 'r';
  f.owner = 70000;
  f.brief = "RJE File for ID /70000";
  // The hour and minute are the fifth and sixth values, 23 and 5; the 4 before them must not show
  // up in TIME.
  f.now = platform::DateTime{2026, 12, 31, 4, 23, 5, 9, 0};
  f.expire_days = 1;
  file_rec r = rje_archive_record(f);
  EXPECT_EQ(+r.AREA, 'R');
  EXPECT_EQ(+r.PRIVATE, 1);
  EXPECT_EQ(+r.UL_METHOD, 'N');
  EXPECT_STREQ(r.PASSWORD, "");
  EXPECT_STREQ(r.NAME, "U70000@3.zip");
  EXPECT_STREQ(r.DATE, "12/31/2026");
  EXPECT_STREQ(r.DATELAST, "12/31/2026");
  EXPECT_STREQ(r.TIME, "23:05");
  EXPECT_STREQ(r.EXPDATE, "01/01/2027");
  // 70000 is more than 16 bits hold; a field of that width would read 4464.
  EXPECT_EQ(+r.WHO, 70000) << "the whole ID, not its low byte";
  EXPECT_EQ(+r.SIZE, 1234u);
  EXPECT_EQ(+r.FILEBASE, 0);
  EXPECT_EQ(+r.DELETED, 0);
}

TEST_F(RjeArchive, ZipAndArcPackFilesNamedLikeOptions) {
  archive_table t = compress_table_from("");
  write("-r", "dash file\n");
  write("b.txt", "bee\n");
  // A relative name that looks like an option, from this directory.
  struct back_after {
    std::filesystem::path was = std::filesystem::current_path();
    // The working directory belongs to the whole process. Restoring it in a destructor also covers
    // the early return of a failed ASSERT below.
    ~back_after() { std::filesystem::current_path(was); }
  } back;
  std::filesystem::current_path(dir_);
  // The first pack creates the archive and the second adds to it, so both files must be in the
  // listings at the end.
  for (const char* archive : {"U5@0.zip", "U5@1.arc"}) {
    // The relative name is found because the test has moved into dir_; the archiver is given it as
    // "./-r".
    pack_result a = pack_into_archive(t, path(archive), "-r", "");
    EXPECT_TRUE(a.packed) << archive << " rc " << a.run.rc << " exit " << a.run.exit_code;
    pack_result b = pack_into_archive(t, path(archive), path("b.txt"), "");
    EXPECT_TRUE(b.packed) << archive;
    pack_result missing = pack_into_archive(t, path(archive), "missing.txt", "");
    // The archive already exists here, so this result comes from the test for the input file, not
    // from the one for the archive.
    EXPECT_FALSE(missing.packed);
    EXPECT_EQ(missing.run.rc, 2) << "nothing runs for a missing file";
  }
  // The listings come from outside tools, so the contents are checked independently of what
  // pack_into_archive reported.
  outside_run how;
  how.stdout_path = path("zip.lst");
  ASSERT_EQ(run_outside({"unzip", "-l", path("U5@0.zip")}, how).exit_code, 0);
  EXPECT_NE(read("zip.lst").find("-r"), std::string::npos);
  EXPECT_NE(read("zip.lst").find("b.txt"), std::string::npos);
  how.stdout_path = path("arc.lst");
  ASSERT_EQ(run_outside({"arc", "l", path("U5@1.arc")}, how).exit_code, 0);
  EXPECT_NE(read("arc.lst").find("b.txt"), std::string::npos) << read("arc.lst");
  EXPECT_NE(read("arc.lst").find("-r"), std::string::npos) << read("arc.lst");
}

}  // namespace
