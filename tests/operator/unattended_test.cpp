// tarn unattended on the demo system: timed commands of TARN.ACE under
// tarn's accelerated clock with their log ace.log, a scheduled shutdown
// that warns the caller and ends the system, and the stop file that
// stoptarn drops for a node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "tests/operator/tarn_pane.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

// A file that cannot be opened gives an empty string, so a wait can poll a log that does not exist
// yet.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

TEST(TimedCommands, AnEntryRunsInItsMinuteAndIsLoggedWithItsReturnCode) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  // At ten times real speed the 15 seconds to midnight pass in about 1.5 real seconds; starting
  // before midnight puts the messages about reading the file on 21 DEC and the runs on 22 DEC.
  auto clock = tarn_clock("@2026-12-21 23:59:45 x10");
  if (clock.empty()) GTEST_SKIP() << "faketime is not installed";
  write(d.bbs / "TARN.ACE",
        "! every day at midnight\r\n"
        "0123456 , 00:00 , \"touch ran.txt\" , wait\r\n"
        "0123456,00:00,* SYSBELL OFF\r\n"
        "1,24:00,* HELP\r\n"
        "1,10:00\r\n"
        "\t\r\n"
        "2,23:00,\"exit 3\",WAIT\r\n");
  TarnPane tarn(d);
  ASSERT_TRUE(tarn.start(clock)) << tarn.screen();
  fs::path log = d.bbs / "ace.log";
  ASSERT_TRUE(wait_until([&] { return slurp(log).find("ended with Return Code") != std::string::npos; }, 30000))
      << slurp(log) << tarn.screen();
  EXPECT_TRUE(fs::exists(d.bbs / "ran.txt"));
  // The internal command is the last line expected, so the exact comparison below must not be made
  // before it is there.
  ASSERT_TRUE(wait_until([&] { return slurp(log).find("ACE: internal") != std::string::npos; }, 10000)) << slurp(log);
  EXPECT_EQ(slurp(log),
            "********************\r\n ACE.LOG Opened - 21 DEC 2026 - 23:59\r\n"
            "\aInvalid time, parm 2, line 4 - 21 DEC 2026 - 23:59\r\n"
            "\a ERROR - 3 parms expected, found 2 in line 5 - 21 DEC 2026 - 23:59\r\n"
            "3 ACE commands queued - 21 DEC 2026 - 23:59\r\n"
            "ACE: running \"touch ran.txt\" (WAIT) - 22 DEC 2026 - 00:00\r\n"
            "\"touch ran.txt\" ended with Return Code = 0 - 22 DEC 2026 - 00:00\r\n"
            "ACE: internal \"* SYSBELL OFF\" - 22 DEC 2026 - 00:00\r\n");
  // The log shows only that the command was run; the console shows that the setting changed.
  tarn.command("17 INFO");
  EXPECT_TRUE(tarn.shows("SYSBELL:OFF")) << tarn.screen();
}

TEST(TimedCommands, AScheduledShutdownWarnsTheCallerAndEndsTheSystem) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  // At twenty times real speed the entry comes due after 3 real seconds, and the shutdown at
  // 00:05, 13 faked minutes after the start, after about 39. The wait of 60 seconds for the last
  // warning rests on this rate.
  auto clock = tarn_clock("@2026-12-21 23:52:00 x20");
  if (clock.empty()) GTEST_SKIP() << "faketime is not installed";
  // A session that only holds the call (its clock is not tarn's).
  fs::remove(d.bbs / "vsession");
  // With exec the sleep takes the shell's place, so the session is one process and ending it
  // leaves no child behind.
  write(d.bbs / "vsession", "#!/bin/sh\nexec sleep 300\n");
  fs::permissions(d.bbs / "vsession", fs::perms::owner_all);
  write(d.bbs / "TARN.ACE", "0123456,23:53,* SHUTDOWN 00:05\r\n");
  TarnPane tarn(d);
  ASSERT_TRUE(tarn.start(clock)) << tarn.screen();
  // tarn's waits for the pipe caller's answer run fast too: a caller it
  // gave up on calls again.
  std::unique_ptr<PipeCall> call;
  // The wait also stops when the caller has died, so a failed attempt does not cost the full 20
  // seconds; the text is therefore looked for once more before the loop is left.
  for (int attempt = 0; attempt < 10; ++attempt) {
    call = std::make_unique<PipeCall>(d.pipe_path("\\PIPE\\TARN1"));
    if (wait_until([&] { return call->caller.output().find("Connected at") != std::string::npos || !call->caller.alive(); },
                   20000) &&
        call->caller.output().find("Connected at") != std::string::npos)
      break;
    platform::sleep_ms(100);
  }
  ASSERT_TRUE(call->caller.wait_output("<<System Shutting Down Immediately>>", 60000)) << call->caller.output();
  std::string out = call->caller.output();
  // Each search begins just past the previous hit, so the warnings must come in this order. A
  // missing one leaves the position as it was, and the later ones are still checked.
  std::size_t at = 0;
  for (const char* w : {"<<System Going Down in 10 minutes!>>", "<<System Going Down in 5 minutes!>>",
                        "<<System Going Down in 4 minutes!>>", "<<System Going Down in 3 minutes!>>",
                        "<<System Going Down in 2 minutes!>>", "<<System Going Down in 1 minute!>>",
                        "<<System Shutting Down Immediately>>"}) {
    std::size_t next = out.find(w, at);
    EXPECT_NE(next, std::string::npos) << w << " after " << at << " in " << out;
    if (next != std::string::npos) at = next + 1;
  }
  // From 23:53 to 00:05 is 12 minutes, so the first warning due is the one for 10 minutes.
  EXPECT_EQ(out.find("15 minutes"), std::string::npos) << "the entry ran at 23:53";
  EXPECT_EQ(out.find("20 minutes"), std::string::npos);
  // The call is ended and every node goes out of service: tarn ends.
  ASSERT_TRUE(wait_until([&] { return tarn.exit_code() >= 0; }, 30000)) << tarn.screen();
  EXPECT_EQ(tarn.exit_code(), 0);
  EXPECT_TRUE(wait_until([&] { return !call->caller.alive(); }, 10000));
}

struct StopFile : ModemCall {};

TEST_F(StopFile, StoptarnEndsTheCallAndKeepsTheNodeInactiveWhileItsFileLasts) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 2400", 300));
  node_config* c = call_waiting_at_logon();
  ASSERT_NE(c, nullptr);
  platform::testing::Child stoptarn;
  platform::ProcessOptions in_bbs;
  in_bbs.cwd = d.bbs.string();
  in_bbs.inherit_std = false;
  ASSERT_TRUE(stoptarn.start({(d.bbs / "stoptarn").string(), "2", "5"}, in_bbs));
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.bbs / "stoptarn.2"); }, 10000));
  ASSERT_TRUE(modem.wait_output("<< Emergency System Shutdown in Effect! >>", 15000)) << dump();
  // Both are needed: the session can be gone before the node is marked inactive.
  ASSERT_TRUE(wait_until([&] { return node2_sessions().empty() && c->ACTIVE == 'n'; }, 15000)) << dump();

  // A restarted tarn takes the node out of service again.
  ASSERT_TRUE(d.stop_tarn());
  ASSERT_TRUE(d.start_tarn());
  // The old pointer belongs to the image of the tarn that was stopped, so the image is fetched
  // afresh, again and again until the new tarn has one.
  c = nullptr;
  ASSERT_TRUE(wait_until([&] { return (c = d.image(NODE2)) != nullptr; }, 10000));
  EXPECT_TRUE(wait_until([&] { return c->ACTIVE == 'n'; }, 15000)) << dump();
  EXPECT_TRUE(fs::exists(d.bbs / "stoptarn.2")) << "tarn leaves the file to stoptarn";
}

}  // namespace
