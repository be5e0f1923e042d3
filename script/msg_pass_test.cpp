// MSG passes in-process over a msg.dat written through the record layer.
#include "script/msg_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/dates.h"
#include "common/node_config_io.h"
#include "common/remap.h"
#include "script/pass.h"
#include "script/runner.h"
#include "script/script_install_test.h"
#include "script/today.h"

namespace script {
namespace {

// Clears the whole field first, so that records can be compared byte by byte, and copies at most
// SIZE - 1 characters, which leaves a NUL at the end of a longer text.
void set_text(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Each test writes messages with fixture, runs a script block over them with run, then looks at
// the file through records and at the log through log_lines.
class MsgPass : public ScriptInstall {
 protected:
  void SetUp() override {
    ScriptInstall::SetUp();
    // Opening and closing the stream at once leaves an empty msg.dat.
    std::ofstream(dir_ + "/msg.dat");
  }
  // N messages; every third one expired, every third one not, the rest
  // without an expiry date.
  std::vector<msg_rec> fixture(std::uint32_t n) {
    const std::int32_t today = std::int32_t(today_day_count());
    std::vector<msg_rec> recs(n);
    RecordFile<msg_rec> f;
    EXPECT_EQ(f.open(dir_ + "/msg.dat", "MSG"), 0u);
    for (std::uint32_t i = 0; i < n; ++i) {
      msg_rec& r = recs[i];
      r = msg_rec{};
      // Keeps only the low 8 bits of the index: record 300 gets 44.
      r.RECNUM = std::uint8_t(i);
      // Every seventh sender is -1, starting with record 0, so that the log also has to show a
      // negative number.
      r.FROM = i % 7 == 0 ? -1 : std::int32_t(i);
      set_text(r.SUBJECT, sizeof r.SUBJECT, "Subject " + std::to_string(i));
      set_text(r.DATE, sizeof r.DATE, day_count_date(today - 400 + std::int32_t(i % 300)));
      // The latest of these dates is yesterday, so all of them lie before today.
      if (i % 3 == 0) set_text(r.EXPDATE, sizeof r.EXPDATE, day_count_date(today - 1 - std::int32_t(i % 50)));
      // These start at today itself: record 100 has 100 % 3 == 1 and 100 % 50 == 0. A message that
      // expires today must not count as expired.
      if (i % 3 == 1) set_text(r.EXPDATE, sizeof r.EXPDATE, day_count_date(today + std::int32_t(i % 50)));
      // This byte and the reserved one below hold values that the deleting script never assigns,
      // so a comparison of whole records shows whether a rewrite keeps them.
      r.MSGXCMD = char(0xAA);
      r.reserved_224[3] = std::uint8_t(i);
      EXPECT_EQ(f.write(i, r), 0u);
    }
    return recs;
  }
  // Opens the file anew, so the answer is what is on disk after the run and not what a pass held
  // in memory.
  std::vector<msg_rec> records() {
    RecordFile<msg_rec> f;
    EXPECT_EQ(f.open(dir_ + "/msg.dat", "MSG"), 0u);
    std::vector<msg_rec> out;
    EXPECT_EQ(f.read_range(0, f.count(), out), 0u);
    return out;
  }
  // Runs BLOCK as the body of a MSG script and returns the answer of tarnexec. BLOCK must end with
  // a newline, or "#stop" would join its last statement. The script is stored as T.VEX but passed
  // as "t", without extension.
  int run(const std::string& block) {
    const std::string script = "#config_file:" + dir_ + "/tarninit.1\n#log_file:" + dir_ +
                               "/log\n#database:msg\n#start\n" + block + "#stop\n";
    std::ofstream(dir_ + "/T.VEX", std::ios::binary) << script;
    return tarnexec({dir_ + "/t"});
  }
  std::vector<std::string> log_lines() {
    std::ifstream in(dir_ + "/LOG", std::ios::binary);
    std::vector<std::string> lines;
    // The file is read in binary, so the CR of each CR LF is still there after getline and is
    // taken off here.
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }
};

// The outer IF of the block is needed for the third of the messages that have no expiry date;
// these must come through unchanged.
TEST_F(MsgPass, LogsEveryMessageAndDeletesTheExpiredOnesOnly) {
  const std::vector<msg_rec> before = fixture(1000);
  const std::string block =
      "LOG(@FROM,\" \",@SUBJECT,\" \",@DATE)\n"
      "IF(@EXPDATE>0){\n"
      "  IF(@EXPDATE<@TODAY){\n"
      "    @DELETED=TRUE\n"
      "  }\n"
      "}\n";
  ASSERT_EQ(run(block), 0);
  std::vector<std::string> lines = log_lines();
  std::vector<std::string> body;
  // The log may hold other lines than those of the block. @FROM comes first in the LOG statement,
  // so a message line starts with "-1 " or a digit.
  for (const std::string& l : lines)
    if (l.starts_with("-1 ") || (!l.empty() && l[0] >= '0' && l[0] <= '9')) body.push_back(l);
  ASSERT_EQ(body.size(), 1000u);
  EXPECT_EQ(body[0], "-1 Subject 0 " + std::string(before[0].DATE));
  EXPECT_EQ(body[999], "999 Subject 999 " + std::string(before[999].DATE));
  const std::vector<msg_rec> after = records();
  ASSERT_EQ(after.size(), 1000u);
  // The expected record is the old one with just DELETED set where the index is a multiple of
  // three. Comparing all bytes also catches a change to a field the script never names.
  for (std::uint32_t i = 0; i < 1000; ++i) {
    msg_rec want = before[i];
    if (i % 3 == 0) want.DELETED = 1;
    EXPECT_EQ(std::memcmp(&after[i], &want, sizeof want), 0) << "record " << i;
  }
  // A second run finds them deleted and changes nothing.
  ASSERT_EQ(run("IF(@DELETED==TRUE){\n@TALLY1=@TALLY1+1\n}\nIF(@THISREC==@HIREC){\nLOG(\"deleted \",@TALLY1)\n}\n"), 0);
  EXPECT_EQ(log_lines().back(), "deleted 334");
  const std::vector<msg_rec> again = records();
  EXPECT_EQ(std::memcmp(again.data(), after.data(), after.size() * sizeof(msg_rec)), 0);
}

TEST_F(MsgPass, AssignmentsByFieldKind) {
  const std::vector<msg_rec> before = fixture(2);
  // The IF keeps the assignments to record 1, which fixture gave an expiry date of tomorrow for
  // @EXPDATE+30 to build on. @STRING5 is set after @SUBJECT and must see the new subject.
  ASSERT_EQ(run("IF(@THISREC==1){\n@CONF='B'\n@MSGBASE=300\n@TO=-1\n@SUBJECT=\"new \"\n"
                "@EXPDATE=@EXPDATE+30\n@PRIVATE=10\n@RECEIVED=YES\n@MSGXCMD=Z\n@STRING5=@SUBJECT\n"
                "LOG(@STRING5,@TO,\"/\",@CONF)\n}\n"),
            0);
  const std::vector<msg_rec> r = records();
  EXPECT_EQ(r[1].CONF, 'B');
  // The field is one byte, so 300 is stored as 300 - 256 = 44. The plus sign makes the value an
  // int, which a failed check prints as a number.
  EXPECT_EQ(+r[1].MSGBASE, 44);
  EXPECT_EQ(+r[1].TO, -1);
  EXPECT_STREQ(r[1].SUBJECT, "new ");
  EXPECT_EQ(day_count(r[1].EXPDATE), day_count(before[1].EXPDATE) + 30);
  // A flag given 10 holds 1, while the word YES in the next check leaves 0.
  EXPECT_EQ(+r[1].PRIVATE, 1);
  EXPECT_EQ(+r[1].RECEIVED, 0);
  // Z without quotes is not taken as a character: the byte from fixture is still there.
  EXPECT_EQ(r[1].MSGXCMD, char(0xAA));
  // The blank at the end of "new " survives both the field and the string variable; it is the one
  // in front of -1.
  EXPECT_EQ(log_lines().back(), "new -1/B");
  EXPECT_EQ(r[0].CONF, 0);
}

TEST_F(MsgPass, SetrecRunsARecordAgainAndChecksItsRange) {
  fixture(3);
  // SETREC does not end the block: the LOG below it still runs. @TALLY0 is 1 to 4 in the runs that
  // ask for record 0 again and 5 in the run that goes on, so 0 is logged five times, then 1 and 2.
  ASSERT_EQ(run("@TALLY0=@TALLY0+1\nIF(@TALLY0<5){\nSETREC(0)\n}\nLOG(@THISREC)\n"), 0);
  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 7u);
  // Only the last seven lines are compared, as the log may begin with others.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()),
            (std::vector<std::string>{"0", "0", "0", "0", "0", "1", "2"}));
  // Three records are numbered 0 to 2, so 3 is the first number out of range.
  EXPECT_EQ(run("SETREC(3)\n"), 1);
}

TEST_F(MsgPass, ASubscriptOutOfRangeEndsTheRun) {
  fixture(1);
  // 65541 is 65536 + 5. Cut to 16 bits it would pass as subscript 5, so the range has to be
  // checked on the full number.
  EXPECT_EQ(run("@TALLY3=65541\n@TALLY[3]=1\n"), 1);
}

// A msg.dat that another program cuts short while the pass runs, and one
// whose writes fail (a full disk), at record FAIL_AT.
class failing_msgs : public msg_database {
 public:
  // READS chooses which of the two failures happens at FAIL_AT; the other operation then goes
  // through to msg_database as usual. PATH is needed to cut the file from outside the record
  // layer.
  failing_msgs(RecordFile<msg_rec>& file, std::string path, std::uint32_t fail_at, bool reads)
      : msg_database(file), path_(std::move(path)), fail_at_(fail_at), reads_(reads) {}
  rc_t read(std::uint32_t n) override {
    if (reads_ && n == fail_at_) {
      // Leaves N whole records and 100 bytes of the next, so record N is there but cannot be read
      // whole.
      std::filesystem::resize_file(path_, std::uintmax_t(n) * sizeof(msg_rec) + 100);
      // Records already read ahead would otherwise be served from memory, and the pass would not
      // notice the shorter file.
      forget_read_ahead();
    }
    return msg_database::read(n);
  }
  rc_t write(std::uint32_t n) override {
    // Answers with the error before msg_database is called, so nothing of this record reaches the
    // file.
    if (!reads_ && n == fail_at_) return platform::ERROR_WRITE_FAULT;
    return msg_database::write(n);
  }

 private:
  std::string path_;
  std::uint32_t fail_at_;
  bool reads_;
};

TEST_F(MsgPass, ARecordNotReadWholeOrNotWrittenStopsTheRun) {
  for (const bool reads : {true, false}) {
    const std::vector<msg_rec> before = fixture(5);
    pass_hooks hooks;
    // The hook puts the failing database in place of the normal one, but run_pass is the same loop
    // that run_msg_pass uses, so its real error handling is tested.
    hooks.msg_pass = [&](exec_run& run) {
      failing_msgs db(run.msg_dat, dir_ + "/msg.dat", 2, reads);
      run_pass(run, db);
    };
    const std::string script = "#config_file:" + dir_ + "/tarninit.1\n#log_file:" + dir_ +
                               "/log\n#database:msg\n#start\n@SUBJECT=\"seen\"\nLOG(@THISREC)\n#stop\n";
    std::ofstream(dir_ + "/T.VEX", std::ios::binary) << script;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tarnexec({dir_ + "/t"}, &hooks), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(reads ? "Error - Can't read record 2 of msg.dat" : "Error - Can't write record 2 of msg.dat") +
                  "\r\n");
    // Records 0 and 1 ran; record 2 ran no further, and nothing of another
    // record was written over it.
    const std::vector<std::string> lines = log_lines();
    // Both cases end with record 1. In the write case the assignment to @SUBJECT comes before the
    // LOG, and the failed write stops record 2 before its number is logged.
    EXPECT_EQ(lines, reads ? (std::vector<std::string>{"0", "1"}) : (std::vector<std::string>{"0", "1"}));
    // The run must neither fill up nor trim the broken record: the size after a failed read is the
    // one the cut left, and after a failed write still five records.
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/msg.dat"), reads ? 2 * sizeof(msg_rec) + 100 : 5 * sizeof(msg_rec));
    const std::vector<msg_rec> after = records();
    ASSERT_GE(after.size(), 2u);
    EXPECT_STREQ(after[1].SUBJECT, "seen");
    // After the cut there are no whole records 2 and 3 to compare, so this holds for the write
    // case only.
    if (!reads) {
      EXPECT_EQ(std::memcmp(&after[2], &before[2], sizeof(msg_rec)), 0);
      EXPECT_EQ(std::memcmp(&after[3], &before[3], sizeof(msg_rec)), 0);
    }
    // The first round leaves a file that ends in a part of a record; the second starts without it.
    std::filesystem::remove(dir_ + "/msg.dat");
  }
}

// Names are read from the statement's own text, never from a value put
// in for one: a subject that reads "@TO" is data, not a name.
TEST_F(MsgPass, ANameInsideAValueIsNotReplaced) {
  std::vector<msg_rec> before = fixture(1);
  RecordFile<msg_rec> f;
  ASSERT_EQ(f.open(dir_ + "/msg.dat", "MSG"), 0u);
  set_text(before[0].SUBJECT, sizeof before[0].SUBJECT, "@TO @TALLY1 @TODAY 3-1");
  before[0].TO = 7;
  // Writes the changed record over the one from fixture, so that the run finds the subject full of
  // names and 7 in TO.
  ASSERT_EQ(f.write(0, before[0]), 0u);
  ASSERT_EQ(run("@STRING1=@SUBJECT\n@SUBJECT=@SUBJECT\n@FILENAME=@TO\nIF(@SUBJECT==@STRING1){\nLOG(@STRING1)\n}\n"
                "@STRING2=\"@TO=1\"\n@STRING3=@STRING2\nLOG(@STRING3)\n"),
            0);
  // The subject passes through @STRING1 unchanged. "@TO=1" is different: it stands in the
  // statement itself, where a name is replaced even inside quotes, so @STRING2 gets "7=1", and
  // copying it to @STRING3 changes nothing more.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"@TO @TALLY1 @TODAY 3-1", "7=1"}));
  const std::vector<msg_rec> after = records();
  EXPECT_STREQ(after[0].SUBJECT, "@TO @TALLY1 @TODAY 3-1");
  // A number assigned to a text field is stored as its digits.
  EXPECT_STREQ(after[0].FILENAME, "7");
}

// A benchmark, not run by CI: a counting script over a million message
// records.  Run it with standard output to /dev/null:
//   script_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Counting*' >/dev/null
TEST_F(MsgPass, DISABLED_CountingAMillionRecords) {
  constexpr std::uint32_t N = 1000000;
  {
    // Records with data in them (the pages of a file with holes read as zeros
    // the kernel makes up, which is no measure of a real msg.dat).
    std::vector<msg_rec> block(10000);
    for (std::size_t i = 0; i < block.size(); ++i) {
      set_text(block[i].SUBJECT, sizeof block[i].SUBJECT, "Subject " + std::to_string(i));
      set_text(block[i].DATE, sizeof block[i].DATE, "12/01/2026");
    }
    std::ofstream out(dir_ + "/msg.dat", std::ios::binary);
    // Writes the same 10000 records 100 times. N has to be a multiple of the block size, or the
    // last write would go past it and the count checked below would be wrong.
    for (std::uint32_t n = 0; n < N; n += std::uint32_t(block.size()))
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * sizeof(msg_rec)));
  }
  // The time covers the whole run, with writing and loading the script, not the record loop alone.
  const auto start = std::chrono::steady_clock::now();
  // The script only counts and logs once, at the last record, so writing records or log lines
  // hardly enters the figure.
  ASSERT_EQ(run("@TALLY1=@TALLY1+1\nIF(@THISREC==@HIREC){\nLOG(@TALLY1)\n}\n"), 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(log_lines().back(), std::to_string(N));
  std::fprintf(stderr, "%u records in %.2f s: %.0f records/s\n", N, s, N / s);
}

}  // namespace
}  // namespace script
