// The demo's remote job that hands the caller his mail as an offline
// packet: chosen from RJELIST on the pipe node, it runs msgxport for the
// caller the job runs for and rjepack packs the packet into his archive
// in the RJE area.
#include <gtest/gtest.h>

#include <fstream>

#include "common/file_rec.h"
#include "common/msg_rec.h"
#include "common/record_file.h"
#include "common/rje_jobs.h"
#include "common/outside_program.h"
#include "common/text.h"
#include "platform/process.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using platform::testing::wait_until;

namespace {

constexpr std::uint32_t HERE = 1000000001;  // the demo's system number

void plain(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
}

// FROM and TO are user record numbers as UserWriter's add returns them: here 0 is the sysop, 1 Ann
// and 2 Bob. NUM repeats TO, and both system numbers are HERE, so sender and addressee belong to
// the same system.
msg_rec demo_msg(const char* subject, std::int32_t from, std::int32_t to, const char* file) {
  msg_rec m{};
  m.RECNUM = MSG_RECNUM_NEW;
  m.CONF = 'A';
  m.FROM = from;
  m.TO = to;
  m.NUM = to;
  m.FROM_PSERNUM = m.TO_PSERNUM = HERE;
  set_field_text(m.SUBJECT, subject);
  set_field_text(m.DATE, "01/05/2026");
  set_field_text(m.TIME, "10:00");
  set_field_text(m.FILENAME, file);
  return m;
}

struct ExportJob : ::testing::Test {
  DemoSystem d;
  void SetUp() override { ASSERT_TRUE(d.ok()) << d.error(); }
  // A started job can outlive the call, so it is ended here through the identities kept beside
  // rje.dat. Eight slots are more than the one job the test starts; a slot with no identity is
  // passed over.
  void TearDown() override {
    for (std::uint32_t n = 0; n < 8; ++n) {
      rje_job_id id;
      // The start time goes with the process id so that a reused id does not get another process
      // killed.
      if (load_rje_ident((d.bbs / "rje.dat").string(), n, id)) (void)platform::kill_process_as(id.pid, id.start, true);
    }
    (void)d.stop_tarn();
    for (auto& p : d.processes("rjewatch")) (void)platform::kill_process(p.pid, true);
  }
  // An ASSERT here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  void store(msg_rec m, const std::string& text) {
    RecordFile<msg_rec> db;
    ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(m, n), 0);
    fs::create_directories(d.work / "data" / "msgs" / "A");
    std::ofstream(d.work / "data" / "msgs" / "A" / std::string(field_text(m.FILENAME)), std::ios::binary) << text;
  }
  // Gives -1 when the base or the record can't be read, which matches neither count the test
  // expects (0 or 1).
  std::int32_t times_read(std::uint32_t n) {
    RecordFile<msg_rec> db;
    msg_rec m{};
    return db.open((d.bbs / "MSG.DAT").string(), "MSG") == 0 && db.read(n, m) == 0 ? m.TIMESREAD : -1;
  }
  // The archive of caller 1 in the RJE area that rjepack recorded.
  std::string archive() {
    // An empty name means "not yet" as well as "can't open", so the caller can simply poll until a
    // name comes.
    RecordFile<file_rec> db;
    if (db.open((d.bbs / "FILE.DAT").string(), "FILE") != 0) return {};
    for (std::uint32_t n = 0; n < db.count(); ++n) {
      file_rec f{};
      if (db.read(n, f) == 0 && f.WHO == 1 && f.AREA == 'R') return std::string(field_text(f.NAME));
    }
    return {};
  }
};

TEST_F(ExportJob, TheCallersPacketComesInHisArchive) {
  {
    // The block closes the user base before the node starts. The order of the adds matters: Ann
    // must be record 1, as the test logs on with "/1" and archive() looks for WHO 1.
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", plain), 1u);
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", plain), 2u);
  }
  ASSERT_NO_FATAL_FAILURE(store(demo_msg("For Ann", 2, 1, "A0000001.001"), "Hello Ann\r\n"));
  // Bob wrote it to the sysop and it is private, so Ann is neither its sender nor its addressee.
  // Stored second, it is record 1 for times_read.
  msg_rec secret = demo_msg("For the sysop", 2, 0, "A0000001.002");
  secret.PRIVATE = 1;
  ASSERT_NO_FATAL_FAILURE(store(secret, "Only for the sysop\r\n"));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("SUBJ: For Ann", ""));  // the notice of his mail
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("Main Menu (", "j\r"));
  ASSERT_TRUE(g.step("RJE Menu (", "l\r"));
  ASSERT_TRUE(g.see("4 - Your mail as an offline packet"));
  ASSERT_TRUE(g.step("Your choice => ", "4\r"));
  ASSERT_TRUE(g.see(" started >>"));
  std::string name;
  // The predicate keeps the name it found, so the path below is built from the same record that
  // ended the wait.
  ASSERT_TRUE(wait_until([&] { return !(name = archive()).empty(); }, 30000))
      << file_text(d.work / "data" / "logs" / "activity.1");
  const fs::path zip = d.work / "files" / "rje" / name;
  outside_run how;
  // With -p unzip writes only the members' contents to standard output, caught here in a file to
  // search.
  how.stdout_path = (d.work / "packet.txt").string();
  ASSERT_EQ(run_outside({"unzip", "-p", zip.string()}, how).exit_code, 0) << name;
  const std::string packet = file_text(d.work / "packet.txt");
  EXPECT_NE(packet.find("Created for /1 (ANN SMITH)"), std::string::npos) << packet;
  EXPECT_NE(packet.find("SUBJ: For Ann\r\n"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("For the sysop"), std::string::npos) << packet;
  // Packing counts as reading: Ann's message goes from 0 to 1, while the one left out stays at 0.
  EXPECT_EQ(times_read(0), 1);
  EXPECT_EQ(times_read(1), 0);
  // The job removes its packet once rjepack has recorded the archive.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(d.work / "rje" / "MAIL1.MSG"); }, 10000));
}

}  // namespace
