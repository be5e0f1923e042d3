/*
 * Runs the upkeep of message bases on real files in a temporary folder: purging, the clearing of a
 * deleted user's traces, the lookup of text folders and the search for a file's description. The
 * fixture gives each test its own MSG.DAT; the record tests append to it, call the routine and
 * read the records back from the file, so that what was written counts and not the copy in memory.
 * Three tests hold more than 256 records, where a position no longer fits the one-byte RECNUM and
 * a routine that went by RECNUM would hit the wrong record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/file_test_support.h"
#include "common/msg_db.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/text.h"
#include "common/vln_scramble.h"

namespace {

class MsgDb : public TempDirTest {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a base that
  // did not open.
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(db.open(path("MSG.DAT"), "MSG"), 0);
  }

  // Appends a message the way a save does: a new record, RECNUM set by the append.
  std::uint32_t add(std::int32_t from, std::uint32_t from_sys, std::int32_t to, std::uint32_t to_sys,
                    const char* expdate = "", const char* filename = "") {
    msg_rec m{};
    m.RECNUM = MSG_RECNUM_NEW;
    // Lower case, while the tests keep the texts in folder "B": the purge has to turn the letter
    // into the folder's upper-case name.
    m.CONF = 'b';
    m.FROM = from;
    m.FROM_PSERNUM = from_sys;
    m.TO = to;
    m.TO_PSERNUM = to_sys;
    set_field_text(m.EXPDATE, expdate);
    set_field_text(m.FILENAME, filename);
    std::uint32_t n = 0;
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result does
    // not allow.
    EXPECT_EQ(db.append(m, n), 0);
    return n;
  }
  msg_rec at(std::uint32_t n) const {
    msg_rec m{};
    EXPECT_EQ(db.read(n, m), 0);
    return m;
  }

  RecordFile<msg_rec> db;
};

platform::DateTime day(int year, int month, int d) {
  platform::DateTime t;
  t.year = year;
  t.month = month;
  t.day = d;
  return t;
}

// Two system serials that only have to differ: the same user ID under ELSEWHERE is another person.
constexpr std::uint32_t HERE = 4242;
constexpr std::uint32_t ELSEWHERE = 777;

TEST_F(MsgDb, ExpiresAndPurgesAThousandMessagesAtTheirOwnPositions) {
  const platform::DateTime today = day(2026, 3, 14);
  std::filesystem::create_directories(path("texts/B"));
  for (std::uint32_t i = 0; i < 1000; ++i) {
    std::string name = str_printf("B%07u.TXT", i);
    // Of every ten messages one expires today, one tomorrow and eight never, so exactly 100 of the
    // 1000 are due; tomorrow's guard the boundary.
    const char* exp = i % 10 == 3 ? "03/14/2026" : i % 10 == 7 ? "03/15/2026" : "";
    ASSERT_EQ(add(1, HERE, -1, HERE, exp, name.c_str()), i);
    write("texts/B/" + name, "text");
  }
  ASSERT_EQ(db.count(), 1000u);
  // RECNUM keeps the low bits only.
  EXPECT_EQ(+at(300).RECNUM, 300 % 256);
  // The sysop's walk: every record through the purge.
  int purged = 0;
  // The purge marks records in place and takes none out, so count() stays 1000 and the positions
  // hold during the walk.
  for (std::uint32_t n = 0; n < db.count(); ++n) {
    msg_rec m = at(n);
    purged += purge_msg(db, n, m, path("texts"), today);
  }
  EXPECT_EQ(purged, 100);
  for (std::uint32_t n = 0; n < 1000; ++n) {
    msg_rec m = at(n);
    std::string name = str_printf("B%07u.TXT", n);
    bool expired = n % 10 == 3;
    ASSERT_EQ(+m.DELETED, expired ? 1 : 0) << n;
    EXPECT_EQ(std::string(field_text(m.FILENAME)), expired ? "" : name) << n;
    EXPECT_EQ(+m.RECNUM, n % 256) << n;
    // The purge writes the conference letter back in upper case; a record it leaves alone keeps
    // its 'b'.
    EXPECT_EQ(m.CONF, expired ? 'B' : 'b') << n;
    EXPECT_EQ(std::filesystem::exists(path("texts/B/" + name)), !expired) << n;
  }
  EXPECT_TRUE(msg_expired(at(3), today));
  EXPECT_FALSE(msg_expired(at(7), today));
  EXPECT_FALSE(msg_expired(at(0), today));
  // A second purge of a purged record loses nothing more.
  msg_rec again = at(993);
  // Record 993 ends in 3 and was purged above. The result is 1 again although no text is left: it
  // tells that the record is deleted, not that a file was removed.
  EXPECT_EQ(purge_msg(db, 993, again, path("texts"), today), 1);
  EXPECT_EQ(+at(993).DELETED, 1);
  EXPECT_EQ(db.count(), 1000u);
}

TEST_F(MsgDb, PurgeTouchesOnlyDeletedOrExpiredMessagesAndOnlyBareNames) {
  const platform::DateTime today = day(2026, 3, 14);
  std::filesystem::create_directories(path("texts/B"));
  write("texts/B/LIVE.TXT", "x");
  write("keep.txt", "x");
  std::uint32_t live = add(1, HERE, -1, HERE, "", "LIVE.TXT");
  msg_rec m = at(live);
  EXPECT_EQ(purge_msg(db, live, m, path("texts"), today), 0);
  EXPECT_TRUE(std::filesystem::exists(path("texts/B/LIVE.TXT")));
  // Killed from the menu: only the flag; the purge then removes the text.
  m.DELETED = 1;
  // The flag has to be in the file before the record is read again below; the text stays because
  // writing a record touches no text.
  ASSERT_EQ(db.write(live, m), 0);
  EXPECT_TRUE(std::filesystem::exists(path("texts/B/LIVE.TXT")));
  m = at(live);
  EXPECT_EQ(purge_msg(db, live, m, path("texts"), today), 1);
  EXPECT_FALSE(std::filesystem::exists(path("texts/B/LIVE.TXT")));
  // A damaged name that leads out of the folder deletes nothing.
  std::uint32_t bad = add(1, HERE, -1, HERE, "01/01/2026", "../../keep.txt");
  m = at(bad);
  EXPECT_EQ(purge_msg(db, bad, m, path("texts"), today), 1);
  EXPECT_TRUE(std::filesystem::exists(path("keep.txt")));
  EXPECT_EQ(at(bad).FILENAME[0], 0);
}

TEST_F(MsgDb, TextFolderOfEachBase) {
  auto cfg = std::make_unique<node_config>();
  set_config_text(cfg->MSG_DIR, "/srv/main-msgs");
  set_config_text(cfg->SESSION_DIR, path("").c_str());
  {
    // The inner block ends the life of vln before the lookups below read msgbase.vln on their own.
    RecordFile<msgbase_rec> vln;
    ASSERT_EQ(vln.open(path("msgbase.vln"), "MSGBASE"), 0);
    msgbase_rec rec{};
    rec.LIST_LEVEL = 10;
    set_field_text(rec.TEXT_DIR, "/srv/base3");
    // Only base 3 gets a record, so base 9 below lies beyond the end of the file.
    ASSERT_EQ(write_vln_base(vln, 3, rec), 0);
  }
  EXPECT_EQ(msg_base_text_dir(*cfg, 0), "/srv/main-msgs");
  EXPECT_EQ(msg_base_text_dir(*cfg, 3), "/srv/base3");
  EXPECT_EQ(msg_base_text_dir(*cfg, 9), "");  // past the file
}

TEST_F(MsgDb, AReusedUserIdLeavesNothingOfTheOldOwnerBehind) {
  // With 300 records in front, from5 lies at 300 and its RECNUM is 44: a write by RECNUM would
  // land on record 44 and leave from5 unmarked.
  for (std::uint32_t i = 0; i < 300; ++i) add(9, HERE, -1, HERE);  // records past 255
  std::uint32_t from5 = add(5, HERE, -1, HERE);
  std::uint32_t to5 = add(9, HERE, 5, HERE);
  std::uint32_t from5_there = add(5, ELSEWHERE, -1, HERE);
  std::uint32_t to5_there = add(9, HERE, 5, ELSEWHERE);
  // Near misses: 55 begins with the digit 5, and 5 + 256 = 261 has the low byte 5. Only a
  // comparison of the whole number leaves this record alone.
  std::uint32_t from55 = add(55, HERE, 5 + 256, HERE);
  EXPECT_EQ(delete_user_messages(db, 5, HERE), 2u);
  EXPECT_EQ(+at(from5).DELETED, 1);
  EXPECT_EQ(+at(to5).DELETED, 1);
  EXPECT_EQ(+at(from5_there).DELETED, 0);
  EXPECT_EQ(+at(to5_there).DELETED, 0);
  EXPECT_EQ(+at(from55).DELETED, 0);
  EXPECT_EQ(+at(0).DELETED, 0);
  EXPECT_EQ(+at(from5).RECNUM, from5 % 256);

  RecordFile<file_rec> files;
  ASSERT_EQ(files.open(path("FILE.DAT"), "FILE"), 0);
  // 261 again shares its low byte with 5 and has to keep its owner.
  for (std::int32_t who : {5, 6, 5, 261}) {
    file_rec f{};
    f.WHO = who;
    std::uint32_t n = 0;
    ASSERT_EQ(files.append(f, n), 0);
  }
  EXPECT_EQ(disown_user_files(files, 5), 2u);
  std::vector<std::int32_t> owners;
  for (std::uint32_t n = 0; n < files.count(); ++n) {
    file_rec f{};
    ASSERT_EQ(files.read(n, f), 0);
    owners.push_back(+f.WHO);
  }
  EXPECT_EQ(owners, (std::vector<std::int32_t>{-1, 6, -1, 261}));

  std::filesystem::create_directories(path("users"));
  // ID5.NEW has the N but no two digits after it, and ID55.N00 belongs to user 55, so both stay;
  // id5.n99 goes, as case does not count.
  for (const char* name : {"ID5.N00", "ID5.N42", "id5.n99", "ID5.NPT", "ID5.NEW", "ID55.N00", "ID5.TXT"})
    write(std::string("users/") + name, "x");
  delete_notepads(path("users"), 5);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(path("users"))) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before the comparison; '.'
  // sorts before '5', which puts ID55.N00 last.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ID5.NEW", "ID5.TXT", "ID55.N00"}));
  // Nothing to delete says nothing and does nothing.
  delete_notepads(path("users"), 77);
  delete_notepads(path("no-such-dir"), 5);
}

}  // namespace

namespace {

TEST_F(MsgDb, AFileDescriptionIsFoundByItsFileInItsOwnBase) {
  // Appends a description with the fields the search looks at and returns its position.
  auto describe = [&](const char* name, std::uint8_t base, std::uint8_t deleted) {
    msg_rec m{};
    m.RECNUM = MSG_RECNUM_NEW;
    m.MSGBASE = base;
    m.DELETED = deleted;
    set_field_text(m.FILENAME, name);
    std::uint32_t n = 0;
    EXPECT_EQ(db.append(m, n), 0);
    return n;
  };
  // The fillers push the match to position 272, whose RECNUM would be 16, so N has to come from
  // the position in the file.
  for (int i = 0; i < 270; ++i) describe("OTHER.ZIP", 0, 0);
  describe("TARN.ZIP", 0, 1);   // killed
  describe("TARN.ZIP", 2, 0);   // another base sharing the file
  std::uint32_t want = describe("tarn.zip", 0, 0);
  describe("TARN.ZIP", 0, 0);   // a later one
  std::uint32_t n = 0;
  msg_rec m{};
  ASSERT_TRUE(find_file_description(db, 0, "Tarn.Zip", n, m));
  EXPECT_EQ(n, want);
  // M holds the name as it is stored, not as it was asked for.
  EXPECT_EQ(std::string(field_text(m.FILENAME)), "tarn.zip");
  EXPECT_FALSE(find_file_description(db, 0, "NONE.ZIP", n, m));
  RecordFile<msg_rec> empty;
  ASSERT_EQ(empty.open(path("EMPTY.DAT"), "MSG"), 0);
  EXPECT_FALSE(find_file_description(empty, 0, "TARN.ZIP", n, m));
}

}  // namespace
