/*
 * Runs the user database functions against real files in a test directory, from claiming a number
 * to finding, deleting and saving a user. The fixture keeps user.dat and user.key open for the
 * whole test, and its add() goes through the steps of a registration, so most tests start from
 * users stored and keyed that way. Some then damage, lock or delete entries through handles of
 * their own, as another session would, and check which user or number comes back.
 */
#include "common/user_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/file_test_support.h"
#include "common/password.h"
#include "platform/path.h"

namespace {

platform::DateTime day(int y, int m, int d) {
  platform::DateTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  t.hour = 7;
  t.minute = 5;
  return t;
}

class UserDb : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    dir = dir_.string();
    ASSERT_EQ(users.open(user_dat_path(dir), "USER"), 0);
    ASSERT_EQ(keys.open(user_key_path(dir), "KEY"), 0);
    cfg.MAX_TIME_CALL = 60;
    cfg.NEWUSER_TIME = 45;
    cfg.NEWUSER_LVL = 10;
    cfg.SYSOP_LVL = 255;
    cfg.TIME_UNIT = 'd';
    cfg.REUSE_DEL = 'y';
    cfg.DATEFORMAT = 'u';
    // Hashed once here and copied into each added record, so that a test adding 300 users does not
    // pay for 300 hashes.
    ASSERT_TRUE(store_pw(pw, "pw"));
  }
  // A new user as the registration writes one: claimed, filled, stored,
  // keyed.
  std::uint32_t add(const std::string& first, const std::string& middle, const std::string& last) {
    // The claim lives to the end of add(), so its lock covers the entry of this number while the
    // record is stored; key_add then writes that entry through the same handle. The record goes
    // first because a lookup that meets the key entry reads the record behind it.
    user_claim claim;
    rc_t rc = 0;
    EXPECT_EQ(claim_user_number(dir, users, keys, NO_USER, claim, rc), claim_status::CLAIMED);
    user_rec r;
    new_user_rec(r, cfg, {first, middle, last}, false, day(2026, 1, 5));
    r.ID = static_cast<std::int8_t>(claim.id);
    // new_user_rec leaves the password empty, and a record without one counts as a hole that no
    // lookup returns.
    std::memcpy(r.PASSWORD, pw, sizeof pw);
    EXPECT_EQ(users.write(claim.id, r), 0);
    std::string error;
    EXPECT_EQ(key_add(keys, claim.id, r, dir, error), 0) << error;
    std::filesystem::remove(path(std::to_string(claim.id) + ".usr"));  // the call's end
    return claim.id;
  }
  std::uint32_t find(const std::string& first, const std::string& middle, const std::string& last,
                     name_lookup* out = nullptr) {
    user_rec found;
    name_lookup l;
    EXPECT_EQ(find_by_name(dir, users, query_of(first, middle, last), true, found, l), 0);
    if (out) *out = l;
    return l.id;
  }
  std::vector<user_key> read_keys(const std::string& path) {
    RecordFile<user_key> f;
    // Opens only a file that exists, so a key file that was never made fails the test instead of
    // being created empty here.
    EXPECT_EQ(f.open(path, "KEY", platform::OPEN_ACTION_OPEN_IF_EXISTS), 0);
    std::vector<user_key> v;
    EXPECT_EQ(f.read_range(0, f.count(), v), 0);
    return v;
  }
  std::string dir;
  RecordFile<user_rec> users;
  RecordFile<user_key> keys;
  node_config cfg{};
  password_field pw;
};

}  // namespace

TEST_F(UserDb, MoreThan255UsersAreFoundByNameAndKeyedByTheirWholeNumber) {
  const char initials[] = "ABS";
  // The initials take turns, giving A, B and S 100 users each, so an entry's place in a fast key
  // file differs from its record number: user 299 is entry 99 of the S file. Every seventh user
  // has a middle name.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(add("F" + std::to_string(i), i % 7 ? "" : "Q.", std::string(1, initials[i % 3]) + "LAST" + std::to_string(i)),
              std::uint32_t(i));
  EXPECT_EQ(users.count(), 300u);
  auto all = read_keys(user_key_path(dir));
  ASSERT_EQ(all.size(), 300u);
  // The unary plus makes a copy. RECNUM sits at offset 1 of a packed struct, and EXPECT_EQ takes
  // its arguments by reference, which must not bind to a misaligned field.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(+all[i].RECNUM, i);
  for (char c : std::string(initials))
    for (const user_key& e : read_keys(fastkey_path(dir, c))) {
      user_rec r;
      ASSERT_EQ(users.read(static_cast<std::uint32_t>(e.RECNUM), r), 0);
      EXPECT_STREQ(r.LASTNAME, e.LASTNAME) << "a fast key entry points at its own record";
      // User 200 has -56 in the byte and user 299 has 43, the same as user 43, so the byte alone
      // could not tell them apart.
      EXPECT_EQ(+r.ID, static_cast<std::int8_t>(e.RECNUM)) << "the byte keeps the low bits";
    }
  for (int i = 0; i < 300; ++i) {
    name_lookup l;
    // Typed in lower case, the middle name without its dot.
    EXPECT_EQ(find("f" + std::to_string(i), i % 7 ? "" : "q", std::string(1, initials[i % 3]) + "last" + std::to_string(i), &l),
              std::uint32_t(i));
    EXPECT_TRUE(l.fastkey);
  }
  // User 1 is BLAST1, since 1 % 3 picks the B; the first name alone must not match.
  EXPECT_EQ(find("F1", "", "ALAST1"), NO_USER) << "another user's last name";
  EXPECT_EQ(find("F1", "Z", "BLAST1"), NO_USER) << "a middle name he does not have";
}

TEST_F(UserDb, EntriesThatCanBeNobodysAreSkipped) {
  ASSERT_EQ(add("ANN", "", "SMITH"), 0u);
  ASSERT_EQ(add("BOB", "", "SMITH"), 1u);
  ASSERT_EQ(add("CY", "", "SMITH"), 2u);
  // Bob's record is a hole (as a dropped claim leaves), Cy's entry points
  // past the end of user.dat.
  user_rec hole{};
  // Bob's key entries still carry his name, so only reading the record behind them can rule him
  // out.
  ASSERT_EQ(users.write(1, hole), 0);
  RecordFile<user_key> fast;
  ASSERT_EQ(fast.open(fastkey_path(dir, 'S'), "KEY"), 0);
  user_key cy;
  ASSERT_EQ(fast.read(2, cy), 0);
  // user.dat holds three records, so 500 lies outside it.
  cy.RECNUM = 500;
  ASSERT_EQ(fast.write(2, cy), 0);
  EXPECT_EQ(find("BOB", "", "SMITH"), NO_USER);
  // Cy's bad fast entry is passed over; user.key, looked at next, has him.
  EXPECT_EQ(find("CY", "", "SMITH"), 2u);
  // An entry another handle holds locked (a registration writing it) is
  // not taken, in either key file; once let go it is.
  int other = ::open(platform::resolve_path(fastkey_path(dir, 'S')).c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(platform::lock_range(other, 0, USER_KEY_SIZE), 0);
  int claim = ::open(platform::resolve_path(user_key_path(dir)).c_str(), O_RDWR);
  ASSERT_GE(claim, 0);
  // Both files need the lock: with only the fast key entry held, the lookup would go on to
  // user.key and find Ann there.
  ASSERT_EQ(platform::lock_range(claim, 0, USER_KEY_SIZE), 0);
  EXPECT_EQ(find("ANN", "", "SMITH"), NO_USER);
  ::close(other);
  ::close(claim);
  EXPECT_EQ(find("ANN", "", "SMITH"), 0u);
}

TEST_F(UserDb, ADeletedUserIsSkippedAndHisRecordOfferedForReuse) {
  for (int i = 0; i < 6; ++i) ASSERT_EQ(add("U" + std::to_string(i), "", "JONES"), std::uint32_t(i));
  user_rec r;
  ASSERT_EQ(users.read(5, r), 0);
  // The record is marked as well as the keys, because a claim takes a candidate only while its
  // record is still deleted.
  r.DELETED = 1;
  ASSERT_EQ(users.write(5, r), 0);
  std::string error;
  ASSERT_EQ(key_delete(dir, 5, error), 0) << error;
  // Entry 5 starts at 5 * 58 = 290, and DELETED is its first byte.
  EXPECT_EQ(read(std::string("user.key"))[290], 1) << "byte 0 of entry 5";
  EXPECT_EQ(read_keys(fastkey_path(dir, 'J'))[5].DELETED, 1);
  name_lookup l;
  EXPECT_EQ(find("U5", "", "JONES", &l), NO_USER);
  EXPECT_EQ(l.reuse, 5u);
  // The claim takes it; a second claim meanwhile gets a new number.
  user_claim a, b;
  rc_t rc = 0;
  ASSERT_EQ(claim_user_number(dir, users, keys, 5, a, rc), claim_status::CLAIMED);
  EXPECT_EQ(a.id, 5u);
  EXPECT_TRUE(a.reused);
  RecordFile<user_key> keys2;
  // The second claim has its own handle, as another session would. Number 5 is held by the first,
  // so it goes past the six records to 6.
  ASSERT_EQ(keys2.open(user_key_path(dir), "KEY"), 0);
  ASSERT_EQ(claim_user_number(dir, users, keys2, 5, b, rc), claim_status::CLAIMED);
  EXPECT_EQ(b.id, 6u);
  EXPECT_FALSE(b.reused);
}

TEST_F(UserDb, ClaimsAtOnceGetDifferentNumbersAndPassLeftMarkers) {
  ASSERT_EQ(add("A", "", "B"), 0u);
  std::ofstream(path("2.usr"));  // left by a session that did not end cleanly
  RecordFile<user_key> k[3];
  user_claim c[3];
  rc_t rc = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(k[i].open(user_key_path(dir), "KEY"), 0);
    ASSERT_EQ(claim_user_number(dir, users, k[i], NO_USER, c[i], rc), claim_status::CLAIMED);
  }
  // One record is stored, so the search starts at 1. The second claim finds 1 taken and passes 2
  // for its marker, which leaves 3, and the third gets 4.
  EXPECT_EQ(c[0].id, 1u);
  EXPECT_EQ(c[1].id, 3u);
  EXPECT_EQ(c[2].id, 4u);
  for (auto id : {1, 3, 4}) EXPECT_TRUE(std::filesystem::exists(path(std::to_string(id) + ".usr")));
  // A claim given up (the call dropped) frees its number for the next one
  // once its marker is gone.
  c[0].lock = {};
  k[0].close();
  std::filesystem::remove(path("1.usr"));
  user_claim next;
  ASSERT_EQ(claim_user_number(dir, users, keys, NO_USER, next, rc), claim_status::CLAIMED);
  EXPECT_EQ(next.id, 1u);
}

TEST_F(UserDb, FastKeyEntriesAreRewrittenInPlaceByRecordNumber) {
  ASSERT_EQ(add("A", "", "KAY"), 0u);
  ASSERT_EQ(add("B", "", "KAY"), 1u);
  EXPECT_EQ(read_keys(fastkey_path(dir, 'K')).size(), 2u);
  user_rec r;
  ASSERT_EQ(users.read(1, r), 0);
  set_user_text(r.FIRSTNAME, "BEA");
  std::string error;
  // The new first name is only in memory; the entry is matched by record number 1, so a changed
  // name replaces it and does not append a third.
  ASSERT_EQ(fastkey_add(dir, key_entry_of(r, 1), error), 0);
  auto v = read_keys(fastkey_path(dir, 'K'));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_STREQ(v[1].FIRSTNAME, "BEA");
  EXPECT_EQ(+v[1].RECNUM, 1);
  // An update of an entry the file lacks leaves it alone.
  EXPECT_EQ(fastkey_update(dir, key_entry_of(r, 9), error), 0);
  EXPECT_EQ(read_keys(fastkey_path(dir, 'K')).size(), 2u);
}

TEST_F(UserDb, AFreshRecordTakesTheNodesDefaults) {
  struct {
    std::int16_t call;
    std::int32_t want;
  } cases[] = {{60, 45}, {30, 30}};
  // The time left is the smaller of the new user's 45 and the limit per call: 60 gives 45, 30
  // gives 30. The period's amount stays 45 in both cases.
  for (auto c : cases) {
    cfg.MAX_TIME_CALL = c.call;
    user_rec r;
    new_user_rec(r, cfg, {"jo", "x", "doe"}, false, day(1995, 6, 15));
    EXPECT_EQ(+r.REMAINING, c.want);
    EXPECT_EQ(+r.REMAINING_PERIOD, 45);
  }
  user_rec r;
  new_user_rec(r, cfg, {"jo", "", "doe"}, true, day(1995, 6, 15));
  EXPECT_STREQ(r.LASTNAME, "DOE");
  EXPECT_STREQ(r.FIRSTCALL, "06/15/1995");
  EXPECT_STREQ(r.TIMELAST, "07:05");
  EXPECT_STREQ(r.area_dates[25], "01/01/1980");
  EXPECT_STREQ(r.lastread_refs[0], "00000000.000");
  EXPECT_EQ(+r.LEVEL, 255);
  EXPECT_STREQ(r.SYSOP_COMMENT, "Master SYSOP");
  // The date format is stored upper-cased from 'u', while the period type keeps the 'd' as
  // configured.
  EXPECT_EQ(+r.DATEFORMAT, 'U');
  EXPECT_EQ(+r.PERIODTYPE, 'd');
  EXPECT_EQ(+r.TTL_CALLS, 1u);
  EXPECT_TRUE(pw_is_empty(r.PASSWORD));
}

TEST_F(UserDb, SavingStoresThisCallAndLeavesTheOnlineRecordAsItWas) {
  ASSERT_EQ(add("A", "", "B"), 0u);
  user_rec online;
  ASSERT_EQ(users.read(0, online), 0);
  ASSERT_EQ(save_user_record(users, 0, online, "12/21/2026", "07:40"), 0);
  user_rec stored;
  ASSERT_EQ(users.read(0, stored), 0);
  EXPECT_STREQ(stored.LASTCALL, "12/21/2026");
  EXPECT_STREQ(stored.TIMELAST, "07:40");
  // Still the date add() gave the record, so tests for what is new since the last call keep
  // working during this one.
  EXPECT_STREQ(online.LASTCALL, "01/05/2026");
}
