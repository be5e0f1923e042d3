// getqil on the pipe node: the session runs it as a child program on the
// caller's pipe, and pipe_caller --send answers the copy prompt with its
// file over the pipe protocol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "common/msg_rec.h"
#include "common/record_file.h"
#include "common/user_rec.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// A file that cannot be opened reads as an empty string, so a packet that never arrived shows up
// as a failed comparison.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Each test gets its own DemoSystem, with user 5 as the caller and reply.qil as his packet. A test
// chooses what the session runs, starts the node, logs on and only then answers prompts; it judges
// the result by the caller's output and by work/ID5.QIL.
struct PipePacket : ::testing::Test {
  DemoSystem d;
  fs::path mine;
  std::string bytes;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    install_testbed(d);
    ::setenv("TESTBED_USER_ID", "5", 1);
    fs::create_directories(d.work / "work");
    mine = d.work / "reply.qil";
    // The fixed seed repeats the same bytes on each run. They are drawn from the whole byte range,
    // control characters included, so a transfer that treats some byte specially is likely to be
    // caught.
    std::mt19937 random(6);
    for (int i = 0; i < 1500; ++i) bytes += static_cast<char>(random());
    std::ofstream(mine, std::ios::binary) << bytes;
  }
  // Environment variables outlive the fixture, so they are removed here; a later test in the same
  // process would otherwise inherit this one's menu and child.
  void TearDown() override {
    ::unsetenv("TESTBED_MENU");
    ::unsetenv("TESTBED_CHILD_SPEC");
    ::unsetenv("TESTBED_USER_ID");
    (void)d.stop_tarn();
  }
  void child(const std::string& args) {
    const fs::path spec = d.work / "testbed.child";
    // The spec has three lines: the program, its arguments with the path of TARNINIT.1 put first,
    // and 128. The temporary stream closes at the end of the statement, so the file is complete
    // before the environment points to it.
    std::ofstream(spec) << bin("getqil") << "\n" << (d.bbs / "TARNINIT.1").string() << " " << args << "\n128\n";
    ::setenv("TESTBED_MENU", "child", 1);
    ::setenv("TESTBED_CHILD_SPEC", spec.c_str(), 1);
  }
};

TEST_F(PipePacket, TheCallersFileArrivesOverThePipeProtocol) {
  child("5 1 PF x 0");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto call = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(call);
  ASSERT_NO_FATAL_FAILURE(log_on(d, *call));
  ASSERT_EQ(call->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("Copy \"ID5.QIL\" from [d:][path]filename[.ext] => ", 20000))
      << call->caller.output() << running(d);
  ASSERT_EQ(call->caller.type("reply.qil\r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("TALLY1=0", 30000)) << call->caller.output() << running(d);
  // The comparison sits inside EXPECT_TRUE so that a mismatch does not print the raw bytes.
  EXPECT_TRUE(slurp(d.work / "work" / "ID5.QIL") == bytes) << "the packet came through changed";
}

TEST_F(PipePacket, AnEmptyAnswerSkipsForAClientThatSendsWhenAsked) {
  child("5 1 PH x 0");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto call = call_pipe_node(d, {"--answer", "H"});
  ASSERT_TRUE(call);
  ASSERT_NO_FATAL_FAILURE(log_on(d, *call));
  ASSERT_EQ(call->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("Copy \"ID5.QIL\" from", 20000)) << call->caller.output() << running(d);
  // Blanks alone count as no answer: three spaces and ENTER give "Skipped!" and the result 1, and
  // no packet is stored.
  ASSERT_EQ(call->caller.type("   \r"), platform::NO_ERROR);
  ASSERT_TRUE(call->caller.wait_output("Skipped!", 20000)) << call->caller.output();
  ASSERT_TRUE(call->caller.wait_output("TALLY1=1", 20000)) << call->caller.output();
  EXPECT_FALSE(fs::exists(d.work / "work" / "ID5.QIL"));
}

// The demo's offline-mail doors: the packet uploaded with the first, the
// second imports it, and the message and the report are in the base.
TEST_F(PipePacket, TheDemosDoorsUploadAndImportThePacket) {
  {
    // The inner scope ends this object's use of user.dat before the node starts. Record 5 is read,
    // changed and written back, so the fields not named here keep their values.
    RecordFile<user_rec> users;
    ASSERT_EQ(users.open((d.bbs / "user.dat").string(), "USER"), 0u);
    user_rec u{};
    ASSERT_EQ(users.read(5, u), 0u);
    set_field_text(u.FIRSTNAME, "CARL");
    set_field_text(u.LASTNAME, "FIVE");
    u.PASSWORD[0] = 1;
    std::memcpy(u.MSG_R_AREAS, "A", 1);
    std::memcpy(u.MSG_W_AREAS, "A", 1);
    ASSERT_EQ(users.write(5, u), 0u);
  }
  // This overwrites the fixture's random packet. The user name and number have to agree with
  // record 5 as prepared above.
  std::ofstream(mine, std::ios::binary)
      << "SYSOPNAME: Demo Sysop\r\nBBSNAME: Tarn Demo BBS\r\nUSERNAME: Carl Five\r\nUSERID: /5\r\n"
         "MSGBASE: 0\r\nPSERNUM: 1000000001\r\n- - - - - -\r\n"
         "SUBJ: From the offline reader\r\n  TO: /-1\r\nRECEIPT: N\r\nPRIVATE: N\r\nORIGINAL REF#: A0000000000\r\n"
         "Written at home.\r\n"
      << std::string(77, '-') << "\r\n";
  ::setenv("TESTBED_MENU", "children", 1);
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto call = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(call);
  ASSERT_NO_FATAL_FAILURE(log_on(d, *call));
  ASSERT_EQ(call->caller.type("\r"), platform::NO_ERROR);
  Dialogue g(call->caller);
  ASSERT_TRUE(g.step("Your choice => ", "1\r")) << running(d);
  ASSERT_TRUE(g.step("Copy \"ID5.QIL\" from [d:][path]filename[.ext] => ", "reply.qil\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // The packet must still be there between the doors; the import is what removes it, as the last
  // check shows.
  EXPECT_TRUE(fs::exists(d.work / "work" / "ID5.QIL"));
  ASSERT_TRUE(g.step("Your choice => ", "2\r"));
  ASSERT_TRUE(g.see(" Public Messages Processed: 1", 30000)) << call->caller.output();
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Your choice => ", "0\r"));
  RecordFile<msg_rec> db;
  ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0u);
  std::vector<msg_rec> all;
  ASSERT_EQ(db.read_range(0, db.count(), all), 0u);
  // Two messages are expected: the imported one from user 5, then the report, which comes from -1
  // and goes to user 5.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::string(field_text(all[0].SUBJECT)), "From the offline reader");
  EXPECT_EQ(+all[0].FROM, 5);
  EXPECT_EQ(+all[1].FROM, -1);
  EXPECT_EQ(+all[1].TO, 5);
  EXPECT_FALSE(fs::exists(d.work / "work" / "ID5.QIL"));
}

}  // namespace
