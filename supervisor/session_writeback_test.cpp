/*
 * Tests the write-back against a real user.dat in a temporary directory. Each test builds a file
 * of numbered records, sets the mark and the caller ID in a node configuration, runs
 * write_back_record and reads the file back. Since each record carries its own number as a name, a
 * write to the wrong place shows up.
 */
#include "supervisor/session_writeback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct WriteBack : ::testing::Test {
  fs::path dir;
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();
  user_rec caller{};

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/writeback_XXXXXX";
    dir = ::mkdtemp(tmpl);
    // All zero means no mark but CALLER_ID 0, which is a real record number, so each test sets
    // both fields itself.
    std::memset(cfg.get(), 0, sizeof *cfg);
    set_config_text(cfg->SESSION_DIR, dir.string());
    std::memset(&caller, 0, sizeof caller);
    std::strcpy(caller.FIRSTNAME, "CALLER");
  }
  void TearDown() override { fs::remove_all(dir); }

  // user.dat of `n` records, record i with FIRSTNAME "U<i>".
  void make_users(int n) {
    // Opening truncates the file, so a repeated call starts again from n untouched records.
    std::ofstream f(dir / "user.dat", std::ios::binary);
    for (int i = 0; i < n; ++i) {
      user_rec r{};
      std::snprintf(r.FIRSTNAME, sizeof r.FIRSTNAME, "U%d", i);
      f.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
  }
  // Reads whole records only; an incomplete one at the end of the file would not be counted.
  std::vector<user_rec> users() {
    std::ifstream f(dir / "user.dat", std::ios::binary);
    std::vector<user_rec> v;
    user_rec r;
    while (f.read(reinterpret_cast<char*>(&r), sizeof r)) v.push_back(r);
    return v;
  }
  void marker(long id) { std::ofstream(dir / (std::to_string(id) + ".usr")); }
  bool has_marker(long id) { return fs::exists(dir / (std::to_string(id) + ".usr")); }
  writeback_result run() { return write_back_record(*cfg, caller, "12/21/2026", "07:15"); }
};

}  // namespace

TEST_F(WriteBack, WritesAtTheFullUserIdNotTheIdByte) {
  make_users(201);
  cfg->USER_WRITEBACK = WRITEBACK_USER;
  cfg->CALLER_ID = 200;        // does not fit the record's one-byte ID
  // 0x90 is -112 as a signed byte. Records 112 (its magnitude) and 16 (its low seven bits) are
  // among those checked below, so a write placed by this byte would be noticed there.
  caller.ID = static_cast<std::int8_t>(0x90);
  marker(200);
  auto r = run();
  EXPECT_EQ(r.status, writeback_status::WRITTEN);
  EXPECT_EQ(cfg->USER_WRITEBACK, 0);
  auto v = users();
  ASSERT_EQ(v.size(), 201u);
  EXPECT_STREQ(v[200].FIRSTNAME, "CALLER");
  EXPECT_STREQ(v[200].LASTCALL, "12/21/2026");
  EXPECT_STREQ(v[200].TIMELAST, "07:15");
  for (int i : {0, 16, 112, 199}) EXPECT_EQ(std::string(v[i].FIRSTNAME), std::string("U").append(std::to_string(i)));
  EXPECT_FALSE(has_marker(200));
  EXPECT_TRUE(writeback_note(3, r).empty());
}

// The call's date and time replace the old texts whole: nothing of a
// longer old text stays behind the new one in the file.
TEST_F(WriteBack, TheCallsDateAndTimeAreZeroFilledBehind) {
  make_users(2);
  cfg->USER_WRITEBACK = WRITEBACK_USER;
  cfg->CALLER_ID = 1;
  // Filled to the last byte, without a terminator, so any byte the new text fails to replace stays
  // visible as an x.
  std::memset(caller.LASTCALL, 'x', sizeof caller.LASTCALL);
  std::memset(caller.TIMELAST, 'x', sizeof caller.TIMELAST);
  ASSERT_EQ(write_back_record(*cfg, caller, "1/2/2026", "7:15").status, writeback_status::WRITTEN);
  const user_rec back = users().at(1);
  // Compares the full field, not just the string: 8 characters of date, then zeros up to the end.
  EXPECT_EQ(std::string(back.LASTCALL, sizeof back.LASTCALL), std::string("1/2/2026").append(sizeof back.LASTCALL - 8, '\0'));
  EXPECT_EQ(std::string(back.TIMELAST, sizeof back.TIMELAST), std::string("7:15").append(sizeof back.TIMELAST - 4, '\0'));
}

TEST_F(WriteBack, NeverOverwritesWithoutAValidId) {
  // The last two cases use ID 1, a valid record, so only the missing or different mark keeps the
  // write from happening.
  struct Case {
    std::int32_t id;
    std::uint8_t marked;
    writeback_status want;
  } cases[] = {
      {CALLER_ID_NONE, WRITEBACK_USER, writeback_status::NO_CALLER_ID},
      {3, WRITEBACK_USER, writeback_status::ID_OUT_OF_RANGE},  // == record count
      {70000, WRITEBACK_USER, writeback_status::ID_OUT_OF_RANGE},
      {1, 0, writeback_status::NOT_MARKED},
      {1, WRITEBACK_IGNORE_STOP, writeback_status::NOT_MARKED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    make_users(3);
    cfg->CALLER_ID = c.id;
    cfg->USER_WRITEBACK = c.marked;
    if (c.id >= 0) marker(c.id);
    auto r = run();
    EXPECT_EQ(r.status, c.want);
    auto v = users();
    ASSERT_EQ(v.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(v[i].FIRSTNAME), std::string("U").append(std::to_string(i)));
    if (c.id >= 0) {
      EXPECT_FALSE(has_marker(c.id));  // the marker goes in every case
    }
    // Being unmarked is normal and gives no message; both kinds of refused ID must tell the
    // operator.
    EXPECT_EQ(writeback_note(5, r).empty(), c.want == writeback_status::NOT_MARKED);
  }
}

TEST_F(WriteBack, MissingUserFileWritesNothingButDropsTheMarker) {
  cfg->USER_WRITEBACK = WRITEBACK_USER;
  cfg->CALLER_ID = 4;
  marker(4);
  marker(5);
  EXPECT_EQ(run().status, writeback_status::NO_USER_FILE);
  // The open must fail on a missing file and not create an empty one.
  EXPECT_FALSE(fs::exists(dir / "user.dat"));
  EXPECT_FALSE(has_marker(4));
  // Only the marker named by the caller's own ID may go; that of another user stays.
  EXPECT_TRUE(has_marker(5));
}
