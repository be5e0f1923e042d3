// Sending a display file to a caller on a pipe node.
#include "supervisor/modem_display.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "supervisor/modem_fixture.h"
#include "supervisor/session_host.h"

namespace {

const std::string kPrompt = "\r\n- - - More - - - [C]ontinue, [S]top, [N]onstop";

struct DisplayRig {
  linetest::TempDir dir;
  node_line line;
  platform::PipeConnection caller;
  std::string file = dir / "announce.1";
  DisplayRig() {
    line.kind = 2;  // a pipe node
    EXPECT_EQ(platform::NamedPipe::create(dir / "p", line.pipe), platform::NO_ERROR);
    EXPECT_EQ(platform::PipeConnection::open(dir / "p", caller), platform::NO_ERROR);
    EXPECT_TRUE(linetest::wait_until([&] { return line.pipe.connect() == platform::NO_ERROR; }, 2000));
    std::string text;
    for (int i = 1; i <= 50; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += "\x1a";
    std::ofstream(file, std::ios::binary) << text;
  }
  // Collects output until the pipe has been quiet for ms milliseconds, or a read fails or gives
  // nothing.
  std::string received(int ms = 200) {
    std::string out;
    char buf[4096];
    while (caller.wait_input(ms)) {
      std::size_t got = 0;
      if (caller.read(buf, sizeof buf, got) != platform::NO_ERROR || got == 0) break;
      out.append(buf, got);
    }
    return out;
  }
};

// Built from this file's own copy of the prompt, so a change of the wording in the sender must be
// made here too.
std::string erase() {
  std::string e;
  for (std::size_t i = 0; i < kPrompt.size(); ++i) e += "\b \b";
  return e;
}

TEST(DisplayFile, MorePromptEvery23LinesAndNonstop) {
  DisplayRig rig;
  ASSERT_EQ(rig.caller.write("n"), platform::NO_ERROR);  // typed ahead: drained before the file
  (void)rig.received(50);
  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)rig.caller.write("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)rig.caller.write("n");
  });
  EXPECT_EQ(send_display_file(rig.line, 1, rig.file), 1);
  answer.join();
  std::string got = rig.received();
  std::string want;
  for (int i = 1; i <= 50; ++i) {
    want += "line " + std::to_string(i);
    // The prompt and its erasure stand in place of the line end, not after it.
    if (i == 23 || i == 46) want += kPrompt + erase();
    else want += "\r\n";
  }
  EXPECT_EQ(got, want + "\x1a") << "after N the ^Z goes out as it is";
}

TEST(DisplayFile, StopAnswerTimeOutAndDeadLineEndTheFile) {
  {
    DisplayRig rig;
    // The capital letter also checks that answers are folded to lower case.
    std::thread answer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)rig.caller.write("S");
    });
    EXPECT_EQ(send_display_file(rig.line, 1, rig.file), 1);
    answer.join();
    std::string got = rig.received();
    EXPECT_TRUE(got.ends_with("line 23" + kPrompt)) << got;
  }
  {
    DisplayRig rig;  // nobody answers
    auto t0 = platform::monotonic_ms();
    EXPECT_EQ(send_display_file(rig.line, 1, rig.file, 500), 1);
    auto took = platform::monotonic_ms() - t0;
    EXPECT_GE(took, 450);
    // Far below the default of 30000 ms, so this also shows that the 500 passed in is the limit
    // used.
    EXPECT_LT(took, 3000);
  }
  {
    DisplayRig rig;  // the caller goes at the prompt
    std::thread gone([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)rig.caller.close();
    });
    // No time-out is passed, so the default 30 seconds applies and only the check for a live line
    // can end the call this soon.
    auto t0 = platform::monotonic_ms();
    EXPECT_EQ(send_display_file(rig.line, 1, rig.file), 1);
    gone.join();
    EXPECT_LT(platform::monotonic_ms() - t0, 3000) << "a dead line is noticed, not waited for";
  }
}

TEST(DisplayFile, MissingFileIsReported) {
  linetest::TarnReset reset;
  std::vector<std::string> messages;
  session_host().show_message = [&](std::string_view t) { messages.emplace_back(t); };
  DisplayRig rig;
  // The name contains a '.', so it is tried as given and must come back unchanged in the message.
  std::string missing = rig.dir / "none.bbs";
  EXPECT_EQ(send_display_file(rig.line, 1, missing), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error opening file \"" + missing + "\"\r\n");
}

}  // namespace
