// The new-mail watch and the mailbox check in real sessions on two pipe
// nodes: user 3 idles at the main menu of node 2 while user 1, on node 1,
// writes to him; the notice comes within the watch's minute, never while
// the line belongs to a transfer or an editor.  The sessions run on a
// clock ten times as fast (faketime), so the minute passes in seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/msg_rec.h"
#include "common/record_file.h"
#include "tests/chat/chat_calls.h"

using namespace demo;

namespace {

constexpr int CLOCK_RATE = 10;
constexpr int WATCH_MS = 60000 / CLOCK_RATE;
// The caller's terminal shows the notice's CR LF as CR CR LF.
constexpr char NOTICE[] = "\n << You have new mail waiting! >> ";

// The sessions' fast clock, for the programs tarn starts from here on.
struct FastSessions {
  bool on = false;
  FastSessions() {
    std::string lib = platform::testing::faketime_library();
    if (lib.empty()) return;
    ::setenv("LD_PRELOAD", lib.c_str(), 1);
    ::setenv("FAKETIME", ("+0 x" + std::to_string(CLOCK_RATE)).c_str(), 1);
    ::setenv("FAKETIME_ONLY_CMDS", "vsession", 1);
    ::setenv("ASAN_OPTIONS", platform::testing::asan_options_for_preload().c_str(), 1);
    on = true;
  }
  ~FastSessions() {
    for (const char* v : {"LD_PRELOAD", "FAKETIME", "FAKETIME_ONLY_CMDS"}) ::unsetenv(v);
  }
};

struct NewMail : ::testing::Test {
  DemoSystem d;
  std::unique_ptr<FastSessions> fast;
  std::unique_ptr<PipeCall> writer, reader;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(add_pipe_node(d, 2));
    ASSERT_TRUE(add_users(d, 3));
    fast = std::make_unique<FastSessions>();
    if (!fast->on) GTEST_SKIP() << "faketime is not installed";
    ASSERT_TRUE(d.start_tarn());
  }
  void TearDown() override {
    reader.reset();
    writer.reset();
    (void)d.stop_tarn();
    fast.reset();
  }

  // User 1's message to user 3, as message entry stores it.
  void write_to_3(const char* subject) {
    RecordFile<msg_rec> db;
    ASSERT_EQ(db.open((d.bbs / "msg.dat").string(), "MSG"), 0u);
    msg_rec m{};
    m.CONF = 'P';
    m.PRIVATE = 1;
    m.FROM = 1;
    m.TO = 3;
    m.NUM = 3;
    std::snprintf(m.SUBJECT, sizeof m.SUBJECT, "%s", subject);
    std::snprintf(m.FILENAME, sizeof m.FILENAME, "%s", "AB123456.789");
    m.FROM_PSERNUM = m.TO_PSERNUM = 1000000001;
    std::snprintf(m.FROM_USERNAME, sizeof m.FROM_USERNAME, "%s", "USER1 CALLER");
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(m, n), 0u);
  }

  std::size_t seen_at() const { return reader->caller.output().size(); }
  bool notice_after(std::size_t at, int ms) {
    return wait_until([&] { return output_from(*reader, at).find(NOTICE) != std::string::npos; }, ms);
  }
};

TEST_F(NewMail, AnIdleCallerIsToldWithinAMinuteButNotInATransferOrEditor) {
  // Unread mail waiting before the call: listed at the logon.
  write_to_3("before the call");
  writer = call_to_menu(d, 1, 1);
  ASSERT_NE(writer, nullptr) << running(d);
  reader = call_to_menu(d, 2, 3);
  ASSERT_NE(reader, nullptr) << running(d);
  std::string logon = reader->caller.output();
  EXPECT_NE(logon.find("You haven't read the following mail addressed to you:"), std::string::npos) << logon;
  EXPECT_NE(logon.find("MSGBASE 000 - REF# AB123456789  FROM /1 (USER1 CALLER)"), std::string::npos) << logon;
  EXPECT_NE(logon.find("SUBJ: before the call"), std::string::npos);
  EXPECT_NE(logon.find("Enter \";M;R;V\" (without quotes) AT THE MENU PROMPT"), std::string::npos) << logon;

  // Written while he idles: the notice within the watch's minute.
  std::size_t at = seen_at();
  write_to_3("while you wait");
  EXPECT_TRUE(notice_after(at, 2 * WATCH_MS + 5000)) << output_from(*reader, at);
  EXPECT_NE(output_from(*reader, at).find("\a\r"), std::string::npos) << "with a bell";

  // Inside a transfer or an editor the line is theirs: nothing, however
  // long; the notice once the line is back with the menus.
  node_config* c2 = d.image(1);
  ASSERT_NE(c2, nullptr);
  for (std::uint8_t busy : {ACTIVITY_TRANSFER, ACTIVITY_EDITOR}) {
    set_shared_byte(c2->SESSION_ACTIVITY, busy);
    at = seen_at();
    write_to_3("while you are busy");
    platform::sleep_ms(WATCH_MS + 2000);  // a look of the watch at least
    EXPECT_EQ(output_from(*reader, at).find("new mail"), std::string::npos) << +busy << output_from(*reader, at);
    set_shared_byte(c2->SESSION_ACTIVITY, ACTIVITY_MENUS);
    EXPECT_TRUE(notice_after(at, 10000 / CLOCK_RATE + 5000)) << +busy << output_from(*reader, at);
  }
  // The writer, at his own menu, heard nothing of it.
  EXPECT_EQ(writer->caller.output().find("new mail"), std::string::npos);

  // The message menu's CHECK asks first: N lists nothing, Y lists the
  // four and the chain from this menu.
  Dialogue g(reader->caller);
  ASSERT_TRUE(g.see("") && reader->caller.type("m\r") == platform::NO_ERROR);
  ASSERT_TRUE(g.step("Message Menu(", "c\r"));
  ASSERT_TRUE(g.step("Check Your Mailbox? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.see("Message Menu("));
  EXPECT_EQ(output_from(*reader, at).find("Checking for UNREAD"), std::string::npos);
  ASSERT_EQ(reader->caller.type("c\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.step("Check Your Mailbox? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  std::string listed = output_from(*reader, at);
  std::size_t count = 0;
  for (std::size_t p = listed.find("REF# AB123456789"); p != std::string::npos; p = listed.find("REF# AB123456789", p + 1))
    ++count;
  EXPECT_EQ(count, 4u) << listed;
  EXPECT_NE(listed.find("Enter \";R;V\" (without quotes)"), std::string::npos) << listed;
  EXPECT_NE(listed.find("then enter R;V   (V=View)"), std::string::npos) << listed;
}

}  // namespace
