// TEST mode at tarn's console on the demo's serial node, against the
// modem emulator: typed commands reach the modem and its answers the
// screen; a change saved with /SAVE is in the node's TARNINIT file.
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/terminal_screen.h"

using namespace demo;

namespace {

struct TestMode : ModemCall {
  void command(const std::string& line) { ASSERT_EQ(d.tarn.type(line + "\r"), platform::NO_ERROR); }
  // maketarn's listing of node n, read from its TARNINIT file.
  std::string listing(int n) {
    platform::File read_end, write_end;
    EXPECT_EQ(platform::os_make_pipe(read_end, write_end), platform::NO_ERROR);
    platform::ProcessOptions opts;
    opts.cwd = d.bbs.string();
    opts.inherit_as(write_end.fd(), 1);
    pid_t pid = 0;
    EXPECT_EQ(platform::run_async({(d.bbs / "maketarn").string(), "-" + std::to_string(n)}, opts, pid),
              platform::NO_ERROR);
    write_end.close();
    std::string out;
    char buf[4096];
    std::size_t got = 0;
    while (platform::os_read(read_end.fd(), buf, sizeof buf, got) == platform::NO_ERROR && got > 0) out.append(buf, got);
    int code = 0;
    (void)platform::wait_process(pid, 20000, code);
    return out;
  }
};

TEST_F(TestMode, TypedLinesReachTheModemAndAChangeIsSaved) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
  command("2 TEST");
  ASSERT_TRUE(screen_shows(d.tarn, "- - - TEST MODE FOR Node02 (\"modem2\") - - -", 10000)) << dump();
  std::size_t before = d.tarn.output().size();
  command("at z");
  ASSERT_TRUE(wait_until([&] { return logged("< AT Z"); }, 10000)) << dump();
  EXPECT_TRUE(wait_until([&] { return d.tarn.output().find("OK", before) != std::string::npos; }, 10000)) << dump();
  int set_before = times_logged("< ATS0=1");
  command("ats0=1");  // answering again after the reset
  ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1", set_before + 1); }, 10000)) << dump();

  command("/change reinit=\"at&f e0\"");
  command("/show");
  EXPECT_TRUE(screen_shows(d.tarn, "REINIT=\"AT&F E0\"", 10000)) << dump();
  EXPECT_EQ(listing(2).find("AT&F E0"), std::string::npos) << "the file is unchanged until /SAVE";
  command("/save");
  EXPECT_TRUE(wait_until([&] { return listing(2).find("AT&F E0") != std::string::npos; }, 10000));
  std::size_t mark = d.tarn.output().size();
  command("/exit");
  EXPECT_TRUE(shown_since(mark, "PORT - WAITING FOR CALLS", 10000)) << dump();
  std::string list = listing(2);
  EXPECT_NE(list.find("REINIT:       AT&F E0 ; Modem Reinitialization string"), std::string::npos) << list;
}

// A call that rings while test mode waits for the operator's line: the
// modem's RING and CONNECT move the cursor, the line keeps what was typed
// before and after them, /EXIT leaves test mode, and the call the modem
// answered meanwhile is served.  The next call is answered too.
TEST_F(TestMode, TheFirstCallAfterTestModeIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
  command("2 TEST");
  ASSERT_TRUE(screen_shows(d.tarn, "- - - TEST MODE FOR Node02 (\"modem2\") - - -", 10000)) << dump();
  command("at z");
  ASSERT_TRUE(wait_until([&] { return logged("< AT Z"); }, 10000)) << dump();
  int set_before = times_logged("< ATS0=1");
  command("ats0=1");
  ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1", set_before + 1); }, 10000)) << dump();
  TerminalScreen screen(d.tarn);
  ASSERT_EQ(d.tarn.type("/e"), platform::NO_ERROR);
  ASSERT_TRUE(screen.shows("/e", 10000)) << screen.text();  // the field waits
  tell_modem("ring");
  ASSERT_TRUE(wait_until([&] { return logged("* call up"); }, 10000)) << dump();
  ASSERT_TRUE(screen.shows("CONNECT 2400", 10000)) << screen.text();
  command("xit");
  ASSERT_TRUE(wait_until([&] { return node2_sessions().size() == 1; }, 20000)) << dump();
  node_config* c = d.image(NODE2);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(wait_until([&] { return c->SESSION_STATE == SESSION_SERIAL; }, 10000)) << dump();
  EXPECT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000)) << dump();
  EXPECT_EQ(times_logged("< /E"), 0) << dump();

  // The caller leaves; once the line is ready again the next call is
  // answered.
  int reinit_before = times_logged("< ATS0=1");
  ASSERT_GE(hang_up(c).count(), 0) << dump();
  ASSERT_TRUE(wait_until([&] { return logged("< ATS0=1", reinit_before + 1); }, 20000)) << dump();
  ASSERT_TRUE(screen.shows("PORT - WAITING FOR CALLS", 20000)) << screen.text();
  tell_modem("ring");
  EXPECT_TRUE(wait_until([&] { return node2_sessions().size() == 1 && d.usage().size() == 2; }, 20000)) << dump();
}

}  // namespace
