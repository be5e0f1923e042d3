// tarnexec over a msg.dat of a thousand messages written through the
// record layer: the real program logs each message and marks the expired
// ones deleted, and every record it did not change is still the same,
// byte for byte.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/msg_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;
using tools::testing::RunResult;
using tools::testing::slurp;
using tools::testing::spit;

namespace {

void set_text(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::int32_t today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return day_count(str_printf("%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900));
}

class TarnexecRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "tarnexec_rec_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    node_config cfg{};
    std::memcpy(cfg.TARN_VERSION, TARN_VERSION_TEXT, sizeof TARN_VERSION_TEXT);
    cfg.NODE = 1;
    (void)set_config_text(cfg.PROGRAM_DIR, dir_.string());
    (void)set_config_text(cfg.SESSION_DIR, dir_.string());
    ASSERT_EQ(save_node_config(at("TARNINIT.1"), cfg), 0u);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // N messages: every third expired (a day or more ago), every third
  // expiring later, the rest with no expiry date; some from the system.
  void fixture(std::uint32_t n) {
    const std::int32_t now = today();
    RecordFile<msg_rec> f;
    ASSERT_EQ(f.open(at("msg.dat"), "MSG"), 0u);
    for (std::uint32_t i = 0; i < n; ++i) {
      msg_rec r{};
      r.FROM = i % 7 == 0 ? -1 : std::int32_t(i);
      r.TO = std::int32_t(i % 5);
      set_text(r.SUBJECT, sizeof r.SUBJECT, "Subject " + std::to_string(i));
      set_text(r.DATE, sizeof r.DATE, day_count_date(now - 400 + std::int32_t(i % 300)));
      if (i % 3 == 0) set_text(r.EXPDATE, sizeof r.EXPDATE, day_count_date(now - 1 - std::int32_t(i % 50)));
      if (i % 3 == 1) set_text(r.EXPDATE, sizeof r.EXPDATE, day_count_date(now + 1 + std::int32_t(i % 50)));
      r.MSGXCMD = char(0xAA);
      r.reserved_224[3] = std::uint8_t(i * 7);
      std::uint32_t recno = 0;
      ASSERT_EQ(f.append(r, recno), 0u);
      ASSERT_EQ(recno, i);
    }
  }

  RunResult run_block(const std::string& block) {
    spit(at("EXPIRE.VEX"), "#config_file: tarninit.1\r\n#log_file: expire.log\r\n#database: msg\r\n#start\r\n" +
                               block + "#stop\r\n");
    return tools::testing::run_tool("tarnexec", {"expire"}, dir_.string(), {"TARN_RUNTIME=" + at("run")});
  }

  // cmp over records FIRST..LAST (inclusive) of two files.
  int cmp_records(const std::string& a, const std::string& b, std::uint32_t first, std::uint32_t last) {
    const std::string skip = std::to_string(std::uint64_t(first) * MSG_REC_SIZE);
    const std::string len = std::to_string(std::uint64_t(last - first + 1) * MSG_REC_SIZE);
    platform::ProcessOptions opts;
    int code = -1;
    EXPECT_EQ(platform::run_wait({"/usr/bin/cmp", "-s", "-i", skip + ":" + skip, "-n", len, a, b}, opts, code), 0u);
    return code;
  }

  fs::path dir_;
};

TEST_F(TarnexecRecords, LogsEachMessageDeletesTheExpiredAndLeavesTheRestByteForByte) {
  constexpr std::uint32_t N = 1000;
  fixture(N);
  fs::copy_file(at("msg.dat"), at("before.dat"));
  const std::string before = slurp(at("before.dat"));
  ASSERT_EQ(before.size(), N * MSG_REC_SIZE);

  RunResult r = run_block(
      "log(@from, \" \", @subject, \" \", @date)\r\n"
      "if (@expdate > 0) {\r\n"
      "  if (@expdate < @today) {\r\n"
      "    @deleted = true\r\n"
      "  }\r\n"
      "}\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string log = slurp(at("EXPIRE.LOG"));
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = log.find("\r\n", at)) != std::string::npos; at = nl + 2)
    lines.push_back(log.substr(at, nl - at));
  ASSERT_EQ(lines.size(), N);
  for (std::uint32_t i : {0u, 1u, 7u, 999u}) {
    msg_rec m{};
    std::memcpy(&m, before.data() + i * MSG_REC_SIZE, MSG_REC_SIZE);
    EXPECT_EQ(lines[i], std::to_string(+m.FROM) + " Subject " + std::to_string(i) + " " + m.DATE);
  }
  EXPECT_EQ(lines[0].substr(0, 3), "-1 ");

  // The changed records hold their old bytes but the DELETED flag; every
  // range of records between them compares equal.
  const std::string after = slurp(at("msg.dat"));
  ASSERT_EQ(after.size(), before.size());
  std::uint32_t run_start = 0;
  for (std::uint32_t i = 0; i <= N; ++i) {
    const bool changed = i < N && i % 3 == 0;
    if (changed || i == N) {
      if (i > run_start) {
        EXPECT_EQ(cmp_records(at("before.dat"), at("msg.dat"), run_start, i - 1), 0) << i;
      }
      run_start = i + 1;
    }
    if (changed) {
      std::string want = before.substr(i * MSG_REC_SIZE, MSG_REC_SIZE);
      want[offsetof(msg_rec, DELETED)] = 1;
      EXPECT_EQ(after.substr(i * MSG_REC_SIZE, MSG_REC_SIZE), want) << "record " << i;
    }
  }

  // A second run finds the expired ones deleted and writes nothing.
  fs::copy_file(at("msg.dat"), at("first.dat"));
  r = run_block(
      "if (@deleted == true) {\r\n  @tally1 = @tally1 + 1\r\n}\r\n"
      "if (@thisrec == @hirec) {\r\n  log(\"deleted \", @tally1, \" of \", @thisrec)\r\n}\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(at("EXPIRE.LOG")), "deleted 334 of 999\r\n");
  EXPECT_EQ(cmp_records(at("first.dat"), at("msg.dat"), 0, N - 1), 0);
  // Standard output shows the progress of every record.
  EXPECT_NE(r.out.find("Record: 0 of 999\rRecord: 1 of 999\r"), std::string::npos);
  EXPECT_NE(r.out.find("Record: 999 of 999\r"), std::string::npos);
}

// A message's text stays text whatever it holds, and @TODAY is today's
// date, not the addressee whose name begins it.
TEST_F(TarnexecRecords, RecordTextIsInertAndTodayIsTodaysDate) {
  RecordFile<msg_rec> f;
  ASSERT_EQ(f.open(at("msg.dat"), "MSG"), 0u);
  for (const char* subject : {"X\"==\"X", "a\"+\"b"}) {
    msg_rec r{};
    r.TO = 7;
    set_text(r.SUBJECT, sizeof r.SUBJECT, subject);
    std::uint32_t recno = 0;
    ASSERT_EQ(f.append(r, recno), 0u);
  }
  ASSERT_EQ(f.close(), 0u);
  RunResult r = run_block(
      "if (@subject == \"NOPE\") { log(\"MATCH \", @thisrec) }\r\n"
      "@string1 = @subject\r\n"
      "log(@string1, \"|\", @today)\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string today_text = day_count_date(today());
  EXPECT_EQ(slurp(at("EXPIRE.LOG")), "X\"==\"X|" + today_text + "\r\na\"+\"b|" + today_text + "\r\n");
}

// The names of every database's records are no names for an EQUATE: an
// alias would stand for a field of the record.
TEST_F(TarnexecRecords, EquateTakesNoNameOfAnyDatabase) {
  fixture(1);
  for (const std::string name : {"@subject", "subject", "lastname", "@brief", "@status", "thisrec"}) {
    spit(at("EQ.VEX"), "equate: " + name + " = @string1\r\n#config_file: tarninit.1\r\n");
    RunResult r = tools::testing::run_tool("tarnexec", {"eq"}, dir_.string(), {"TARN_RUNTIME=" + at("run")});
    std::string upper = name;
    upper_string(upper);
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_EQ(r.err, "Error: EQUATE:" + upper + " uses reserved keyword\r\n") << name;
  }
  spit(at("EQ.VEX"), "equate: subj = @string1\r\n#config_file: tarninit.1\r\n");
  EXPECT_EQ(tools::testing::run_tool("tarnexec", {"eq"}, dir_.string(), {"TARN_RUNTIME=" + at("run")}).code, 0);
}

}  // namespace
