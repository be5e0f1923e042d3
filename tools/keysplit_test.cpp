/*
 * Builds a user.dat in a temporary directory, runs keysplit there and reads the key files and the
 * repaired records back from disk. Database writes the users and offers keys and record for
 * reading; what a test expects follows from the record number, as the last name is picked by k % 5
 * and a few fixed records are special. The tests cover a full rebuild, a rebuild of one letter, a
 * missing or too short user.dat, and a write that fails midway.
 */
#include "tools/keysplit.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <cstring>

#include "common/password.h"
#include "common/record_file.h"
#include "common/user_db.h"
#include "tools/tool_test_support.h"

namespace tools {
namespace {

using platform::testing::has;
using platform::testing::TempRuntime;
using testing::run_tool;
using testing::slurp;
using testing::spit;

namespace fs = std::filesystem;

// A user database of COUNT users written as the registration writes them:
// last names from a cycle of initials, with the special cases the table
// of the test names at their record numbers.
struct Database {
  TempRuntime tmp;
  // The place in the cycle decides which name a special record replaces: 7 would be a 1ST, 8 is a
  // $CASH, 9 an _UNDER, 10 and 200 a SMITH. A special case exists only when the database is larger
  // than its number, so kBad needs more than 200 users.
  static constexpr std::uint32_t kLower = 7, kDeleted = 8, kBad = 200, kMiddleX = 9, kMiddleXY = 10;
  std::uint32_t count;
  explicit Database(std::uint32_t n) : count(n) {
    RecordFile<user_rec> users;
    EXPECT_EQ(users.open(user_dat_path(tmp.path), "USER"), 0);
    node_config cfg{};
    platform::DateTime now{2026, 1, 5, 1, 7, 5, 0, 0};
    password_field pw;
    EXPECT_TRUE(store_pw(pw, "pw"));
    static const char* const kLast[] = {"SMITH", "JONES", "1ST", "$CASH", "_UNDER"};
    for (std::uint32_t k = 0; k < n; ++k) {
      user_rec r;
      std::string middle = k == kMiddleX ? "x" : k == kMiddleXY ? "XY" : "";
      new_user_rec(r, cfg, {"FIRST" + std::to_string(k), middle, kLast[k % 5]}, false, now);
      // Set once more on the finished record, so the lower-case x is there whatever new_user_rec
      // makes of the name.
      if (k == kMiddleX) set_user_text(r.MIDDLENAME, "x");
      if (k == kLower) set_user_text(r.LASTNAME, "smithers");
      if (k == kDeleted) r.DELETED = 1;
      if (k == kBad) set_user_text(r.LASTNAME, ".DOT");
      std::memcpy(r.PASSWORD, pw, sizeof pw);
      set_user_text(r.CITY, "CITY" + std::to_string(k));
      // ID is one signed byte and keeps only the low bits: record 200 is stored as -56, record 256
      // as 0.
      r.ID = static_cast<std::int8_t>(k & 0xFF);
      EXPECT_EQ(users.write(k, r), 0);
    }
  }
  // Reads a key file as the array of user_key it is, after checking that it holds a whole number
  // of entries.
  std::vector<user_key> keys(const std::string& name) const {
    std::string bytes = slurp(tmp / name);
    EXPECT_EQ(bytes.size() % sizeof(user_key), 0u) << name;
    std::vector<user_key> out(bytes.size() / sizeof(user_key));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(user_key));
    return out;
  }
  // Opens the file anew on each call, so the record is what is on disk after the run.
  user_rec record(std::uint32_t k) const {
    RecordFile<user_rec> users;
    EXPECT_EQ(users.open(user_dat_path(tmp.path), "USER"), 0);
    user_rec r{};
    EXPECT_EQ(users.read(k, r), 0);
    return r;
  }
};

// Stops at the NUL or at the end of the field, so a field filled to its last byte is not read
// past.
std::string text(const char* field, std::size_t n) { return std::string(field, strnlen(field, n)); }
// A macro because sizeof must see the array itself; inside a function taking a pointer it would
// give the size of the pointer.
#define FIELD(f) text(f, sizeof f)

TEST(Keysplit, FullRebuildOf300Users) {
  Database db(300);
  spit(db.tmp / "user.key", std::string(58 * 3, 'z'));  // stale files of before
  // No user begins with Q, so the full rebuild has to delete this file.
  spit(db.tmp / "user_Q.key", std::string(58, 'q'));
  // Taken before the run, to compare with the repaired record afterwards.
  const user_rec bad_before = db.record(Database::kBad);

  auto r = run_tool("keysplit", {}, db.tmp.path);
  ASSERT_EQ(r.code, 0) << r.out;
  // rfind from position 0 can match only at the start, so this tests how the output begins.
  EXPECT_EQ(r.out.rfind("\r\n\r\nRecord 0 of 299\r", 0), 0u);
  EXPECT_TRUE(has(r.out, "Record 299 of 299\r\r\n\r\nSummary:\r\n"));
  EXPECT_TRUE(has(r.out, "\r\n Invalid LastName \".DOT\" - Changing to ERROR200 & skipping record\r\n"));
  // 60 of each initial; the lower-case smithers (in place of a 1ST) counts
  // under S, the bad name (in place of a SMITH) under none.
  EXPECT_TRUE(has(r.out, "Summary:\r\nUSER_$.KEY created with 60 records\r\n"
                         "USER_1.KEY created with 59 records\r\nUSER_J.KEY created with 60 records\r\n"
                         "USER_S.KEY created with 60 records\r\nUSER__.KEY created with 60 records\r\n"))
      << r.out;

  std::vector<user_key> all = db.keys("user.key");
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(fs::file_size(db.tmp / "user.key"), 300u * 58);
  // Entry k must belong to record k, so the skipped bad record still has its place in user.key.
  // The unary plus makes a copy: EXPECT_EQ binds references, and with entries 58 bytes apart
  // RECNUM may be unaligned.
  for (std::uint32_t k = 0; k < 300; ++k) EXPECT_EQ(+all[k].RECNUM, std::int32_t(k)) << k;
  EXPECT_EQ(FIELD(all[Database::kBad].LASTNAME), "ERROR200");
  EXPECT_EQ(all[Database::kBad].DELETED, 1);
  EXPECT_EQ(all[Database::kDeleted].DELETED, 1);
  EXPECT_EQ(FIELD(all[Database::kMiddleX].MIDDLENAME), "");
  // Only a middle name that is X as a whole is cleared; one that begins with X stays.
  EXPECT_EQ(FIELD(all[Database::kMiddleXY].MIDDLENAME), "XY");
  EXPECT_FALSE(fs::exists(db.tmp / "user_Q.key"));

  std::vector<user_key> s = db.keys("user_S.key");
  // There are 60 multiples of 5 below 300; record 200 drops out and record 7 comes in, which makes
  // 60 again.
  ASSERT_EQ(s.size(), 60u);
  bool lower = false, deleted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_TRUE(s[i].RECNUM % 5 == 0 || s[i].RECNUM == std::int32_t(Database::kLower)) << i;
    if (i) {
      EXPECT_LT(+s[i - 1].RECNUM, +s[i].RECNUM);
    }
    lower = lower || FIELD(s[i].LASTNAME) == "smithers";
    deleted = deleted || (s[i].RECNUM == std::int32_t(Database::kDeleted) && s[i].DELETED == 1);
  }
  EXPECT_TRUE(lower);
  std::vector<user_key> cash = db.keys("user_$.key");
  // Record 8 is a $CASH, so its entry turns up here and not among the S entries. A deleted user
  // stays in the fast key file with the mark set.
  for (const user_key& e : cash) deleted = deleted || (e.RECNUM == std::int32_t(Database::kDeleted) && e.DELETED == 1);
  EXPECT_TRUE(deleted);
  for (const user_key& e : db.keys("user__.key")) EXPECT_NE(+e.RECNUM, std::int32_t(Database::kBad));

  // The repairs are in user.dat; the rest of each record is untouched.
  user_rec bad = db.record(Database::kBad);
  EXPECT_EQ(FIELD(bad.LASTNAME), "ERROR200");
  EXPECT_EQ(bad.DELETED, 1);
  // Read as unsigned, the stored -56 is 200 again.
  EXPECT_EQ(static_cast<std::uint8_t>(bad.ID), 200);
  // The repair writes back only DELETED, ID and the three names, so the bytes from 55 on must be
  // as before.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&bad) + 55, reinterpret_cast<const char*>(&bad_before) + 55,
                        sizeof bad - 55), 0);
  EXPECT_EQ(FIELD(db.record(Database::kMiddleX).MIDDLENAME), "");
  EXPECT_EQ(FIELD(db.record(Database::kMiddleX).CITY), "CITY9");
  EXPECT_EQ(FIELD(db.record(Database::kMiddleXY).MIDDLENAME), "XY");

  // The logon's lookup by name finds users through the rebuilt files,
  // one past record 127 included.
  RecordFile<user_rec> users;
  ASSERT_EQ(users.open(user_dat_path(db.tmp.path), "USER"), 0);
  // Covers four initials' worth of cases: 0 is a SMITH, 131 a JONES, 299 an _UNDER, and 7 is
  // stored in lower case but asked for in capitals. 131 does not fit a signed byte, so the number
  // found cannot be taken from ID alone.
  for (std::uint32_t k : {0u, 131u, 299u, Database::kLower}) {
    user_rec found;
    name_lookup l;
    const char* last = k == Database::kLower ? "SMITHERS" : k % 5 == 0 ? "SMITH" : k % 5 == 1 ? "JONES" : "_UNDER";
    ASSERT_EQ(find_by_name(db.tmp.path, users, query_of("FIRST" + std::to_string(k), "", last), false, found, l), 0);
    EXPECT_EQ(l.id, k);
    EXPECT_TRUE(l.fastkey);
  }
}

// With 20 users the S file gets records 0, 5, 10 and 15 plus the lower-case 7, five in all. The
// other key files must keep their bytes, while the repairs in user.dat are still made for every
// initial.
TEST(Keysplit, LetterRebuild) {
  Database db(20);
  ASSERT_EQ(run_tool("keysplit", {}, db.tmp.path).code, 0);
  const std::string key_before = slurp(db.tmp / "user.key");
  const std::string j_before = slurp(db.tmp / "user_J.key");
  spit(db.tmp / "user_S.key", std::string(58 * 9, 's'));
  // A repair the rebuild of S must still make, on a J user.
  {
    // The inner block closes user.dat before the tool opens it.
    RecordFile<user_rec> users;
    ASSERT_EQ(users.open(user_dat_path(db.tmp.path), "USER"), 0);
    user_rec r = db.record(1);
    set_user_text(r.MIDDLENAME, "X");
    ASSERT_EQ(users.write(1, r), 0);
  }
  // Only the first character counts, after upper-casing, so "smith" means the letter S.
  auto r = run_tool("keysplit", {"smith"}, db.tmp.path);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(has(r.out, "\r\n\r\nSummary:\r\nUSER_S.KEY created with 5 records\r\n")) << r.out;
  EXPECT_FALSE(has(r.out, "USER_J"));
  EXPECT_EQ(db.keys("user_S.key").size(), 5u);
  EXPECT_EQ(slurp(db.tmp / "user.key"), key_before);
  EXPECT_EQ(slurp(db.tmp / "user_J.key"), j_before);
  EXPECT_EQ(FIELD(db.record(1).MIDDLENAME), "");
}

TEST(Keysplit, EmptyAndMissing) {
  TempRuntime tmp;
  auto r = run_tool("keysplit", {}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "\r\nCan't Open InputFile \"user.dat\"\r\n");
  // The tool opens user.dat only if it exists; a failed run must not leave an empty database
  // behind.
  EXPECT_FALSE(fs::exists(tmp / "user.dat"));

  spit(tmp / "user.dat", std::string(1000, '\0'));  // shorter than one record
  r = run_tool("keysplit", {}, tmp.path);
  EXPECT_EQ(r.code, 0);
  // With no whole record there is no progress line, so the opening line breaks run straight into
  // the summary.
  EXPECT_EQ(r.out, "\r\n\r\n\r\n\r\nSummary:\r\n");
  // A full rebuild writes user.key even when there are no entries for it.
  EXPECT_EQ(fs::file_size(tmp / "user.key"), 0u);
}

// A fast key file that cannot be replaced fails the run and leaves
// user.key as it was.
TEST(Keysplit, WriteFailureKeepsTheOldFiles) {
  Database db(10);
  ASSERT_EQ(run_tool("keysplit", {}, db.tmp.path).code, 0);
  const std::string key_before = slurp(db.tmp / "user.key");
  fs::remove(db.tmp / "user_S.key");
  // A directory with something in it cannot be replaced by a file, so writing user_S.key fails.
  // The files for $, 1 and J come before it in byte order, and user.key would come last.
  fs::create_directories(db.tmp / "user_S.key/in-the-way");
  {
    RecordFile<user_rec> users;
    ASSERT_EQ(users.open(user_dat_path(db.tmp.path), "USER"), 0);
    user_rec r = db.record(0);
    // Makes a rebuilt user.key differ from the old one; without a change the comparison below
    // would prove nothing.
    set_user_text(r.FIRSTNAME, "CHANGED");
    ASSERT_EQ(users.write(0, r), 0);
  }
  auto r = run_tool("keysplit", {}, db.tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "Error 5 creating \"user_S.key\"\r\n")) << r.out;
  EXPECT_FALSE(has(r.out, "Summary"));
  EXPECT_EQ(slurp(db.tmp / "user.key"), key_before);
  for (const auto& e : fs::directory_iterator(db.tmp.path))
    EXPECT_FALSE(has(e.path().filename().string(), ".key.")) << e.path();
}

}  // namespace
}  // namespace tools
