// Display files on the demo's pipe node: a loop that shows nothing ends at
// the caller's hang-up, and the node greets the next caller; a program a
// display file names runs only when it is one of the sysop's.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/sessions/pipe_call.h"

using namespace demo;

namespace {

// The demo's screen NAME (in any case) replaced by TEXT.
void replace_screen(const fs::path& dir, const std::string& name, const std::string& text) {
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(dir))
    if (lower(e.path().filename().string()) == lower(name)) fs::remove(e.path());
  std::ofstream(dir / name, std::ios::binary) << text;
}

// The caller hangs up while the loop runs (before the logon, where no
// inactivity limit runs yet); the next caller is greeted.
TEST(DisplayLoops, ASilentJumpLoopEndsAtTheHangUpAndTheNodeGreetsTheNextCaller) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  replace_screen(d.work / "text" / "display", "PRELOG.BBS", "spinning\r\n@P1@W50@B1;");
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    std::unique_ptr<PipeCall> c = call_pipe_node(d);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->caller.wait_output("spinning", 20000)) << c->caller.output();
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).size() == 1; }, 10000));
    ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);  // the caller hangs up
    const std::int64_t hung_up = platform::monotonic_ms();
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 20000)) << "the session spins on";
    EXPECT_LT(platform::monotonic_ms() - hung_up, 1000) << "the session ended long after the hang-up";
  }
  EXPECT_TRUE(d.stop_tarn());
}

TEST(DisplayPrograms, OnlyAProgramOfTheExternalFolderRuns) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  fs::create_directories(d.work / "external");
  std::ofstream(d.work / "external" / "door") << "#!/bin/sh\ntouch \"$1\"\n";
  fs::permissions(d.work / "external" / "door", fs::perms::owner_all, fs::perm_options::add);
  const fs::path listed = d.work / "work" / "listed", unlisted = d.work / "work" / "unlisted";
  std::string up_to_root;  // from the external folder, where the child starts
  for (int i = 0; i < 20; ++i) up_to_root += "..\\";
  std::ostringstream prelog;
  prelog << "@Z0=\"C:\\EXTERNAL\\door\";@Z1=\"" << listed.string() << "\";@E0;"
         << "@Z0=\"/usr/bin/touch\";@Z1=\"" << unlisted.string() << "\";@E0;"
         << "@Z0=\"" << up_to_root << "usr\\bin\\touch\";@E0;after\r\n";
  replace_screen(d.work / "text" / "display", "PRELOG.BBS", prelog.str());
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::unique_ptr<PipeCall> c = call_pipe_node(d);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->caller.wait_output("after", 20000)) << c->caller.output();
  EXPECT_TRUE(fs::exists(listed));
  EXPECT_FALSE(fs::exists(unlisted));
  EXPECT_TRUE(d.stop_tarn());
}

}  // namespace
