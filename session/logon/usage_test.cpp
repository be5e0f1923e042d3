/*
 * Exercises the usage record by writing a real usechart.dat in a temporary directory and reading
 * the bytes back, so the tests see what reached the disk and not just the copy in memory. They
 * follow a record from its append through completion to the finish, then try a directory that does
 * not exist and the limits of the stored rate.
 */
#include "session/logon/usage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/rc.h"
#include "session/core/globals.h"

namespace fs = std::filesystem;

namespace {

// Reads whole records only; a shorter tail makes the read fail and ends the loop.
std::vector<usage_rec> read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<usage_rec> v;
  usage_rec r;
  while (f.read(reinterpret_cast<char*>(&r), sizeof r)) v.push_back(r);
  return v;
}

// The usage state is one object for the whole process, so the session is reset on both sides of
// each test. In TearDown that comes before the directory is removed, so the file is no longer in
// use.
struct Usage : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    reset_session();
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/usage_XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    reset_session();
    fs::remove_all(dir);
  }
};

}  // namespace

TEST_F(Usage, AppendsARunningRecordAndCompletesItInPlace) {
  std::string err;
  open_usage(dir.string(), 4, 123456, err);  // a session that never finishes
  ASSERT_EQ(err, "");
  close_usage();
  open_usage(dir.string(), 3, 123456, err);
  ASSERT_EQ(err, "");
  // Records count from 0, and the abandoned session for node 4 took the first place.
  EXPECT_EQ(usage_record_number(), 1);
  auto v = read_all(dir / "usechart.dat");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].NODE, -3);
  EXPECT_EQ(std::strlen(v[1].STARTDATE), 10u);
  EXPECT_EQ(v[1].STARTDATE[2], '/');
  EXPECT_STREQ(v[1].STOPDATE, v[1].STARTDATE);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+v[1].STOPTIME, +v[1].STARTTIME);
  EXPECT_EQ(+v[1].IDNUM, 0);
  EXPECT_EQ(+v[1].SERIALNUM, 123456u);

  complete_usage(300, 9600, true, 50);  // an ID no one-byte field could hold
  update_usage([](usage_rec& u) { u.MSGS_READ += 7; });
  finish_usage();
  v = read_all(dir / "usechart.dat");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].NODE, -4);  // the unfinished one is left alone
  EXPECT_EQ(v[1].NODE, 3);
  EXPECT_EQ(+v[1].IDNUM, 300);
  EXPECT_EQ(+v[1].BAUDRATE, -9600);
  EXPECT_EQ(+v[1].LEVEL, 50);
  EXPECT_EQ(+v[1].MSGS_READ, 7);
  EXPECT_GE(+v[1].STOPTIME, +v[1].STARTTIME);
}

TEST_F(Usage, AnUnusableDirectoryLeavesTheSessionWithoutRecords) {
  std::string err;
  open_usage((dir / "missing").string(), 2, 0, err);
  // The wording is "creating" because the file was not found before the open was tried.
  EXPECT_EQ(err.rfind("Error creating \"", 0), 0u) << err;
  EXPECT_NE(err.find("usechart.dat\" (rc="), std::string::npos) << err;
  EXPECT_EQ(session().usedb_handle.load(), platform::NO_HANDLE);
  write_usage();  // nothing to write, nothing breaks
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(Usage, BaudRateKeepsItsSignRuleAboveThe16BitRange) {
  struct {
    std::uint16_t connect_baud;
    bool error_corrected;
    std::int16_t stored;
  } cases[] = {
      {2400, false, 2400},     {9600, true, -9600},    {32767, false, 32767},
      {38400, false, 32767},   {57600, false, 32767},  {65535, false, 32767},
      {38400, true, -32767},   {57600, true, -32767},
  };
  std::string err;
  open_usage(dir.string(), 2, 1, err);
  ASSERT_EQ(err, "");
  // Every round rewrites the same record, so record 0 holds the latest rate.
  for (auto& c : cases) {
    complete_usage(5, c.connect_baud, c.error_corrected, 10);
    std::int16_t got = read_all(dir / "usechart.dat").at(0).BAUDRATE;
    EXPECT_EQ(got, c.stored) << c.connect_baud << (c.error_corrected ? " error-corrected" : " plain");
  }
}
