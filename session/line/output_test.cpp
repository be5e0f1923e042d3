// Caller output at the local console, where the caller's line is the
// session's own screen.
#include "session/line/output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"

namespace {

TEST(Colours, SgrSequencesFollowTheColourNumbers) {
  struct Case {
    int fore, back;
    const char* sgr;
  };
  // Each expected string starts with a reset or a blink. Pair 17,26 shows the split: 17 is 16 + 1,
  // blink plus blue, while 26 shows as plain green.
  const Case cases[] = {
      {14, 1, "\033[0m\033[1m\033[33;44m"},          // bold yellow on blue
      {28, 0, "\033[5m\033[1m\033[31;40m"},          // bold and blink: no reset
      {7, 0, "\033[0m\033[37;40m"},
      {17, 26, "\033[0m\033[5m\033[34;42m"},         // blink; background 26 is green
      {0, 15, "\033[0m\033[30;47m"},                 // blink and bold never from the background
  };
  for (const Case& c : cases) EXPECT_EQ(colour_sequence(c.fore, c.back), c.sgr) << c.fore << "," << c.back;
}

class ConsoleOutput : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;  // the local screen's snoop segment
  node_config cfg{};
  user_rec user{};
  // reset_session comes first, because it would undo the settings below. The session then points
  // into this fixture, so TearDown must reset it again before cfg and user go away.
  void SetUp() override {
    reset_session();
    cfg.NODE = NODE_COUNT;
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().node_number = NODE_COUNT;
    session().line_type = LINE_CONSOLE;
    // Clears the screen and homes the cursor, so that each test's first line lands on row 0.
    platform::vio_wrt_tty("\033[2J\033[H");
  }
  void TearDown() override { reset_session(); }
};

TEST_F(ConsoleOutput, DateMaskRewritesACopyAndLeavesTheCallersText) {
  cfg.DATEPROMPT_MIXED = 1;
  // A writable array, so that a mask applied in place would show in the comparison below.
  char prompt[] = "Date (MM/DD/YYYY) => ";
  put_string(prompt);
  EXPECT_STREQ(prompt, "Date (MM/DD/YYYY) => ");
  EXPECT_EQ(platform::console_row_text(0).substr(0, 21), "Date (mM/dD/yyyy) => ");
  EXPECT_EQ(date_mask("Ab DD.MM.YYYY"), "Ab dD.mM.yyyy");
  // A two-digit year does not complete either pattern, so the text comes back unchanged.
  EXPECT_EQ(date_mask("MM/DD/YY"), "MM/DD/YY");
}

TEST_F(ConsoleOutput, QuietOutputReachesNeitherLineNorScreen) {
  session().quiet_output = true;
  put_line("hidden");
  session().quiet_output = false;
  EXPECT_EQ(platform::console_row_text(0), std::string(80, ' '));
}

TEST_F(ConsoleOutput, CentredLines) {
  centre_line("abcd");
  // A line of 4 characters on 80 columns gets (80 - 4) / 2 = 38 spaces in front.
  EXPECT_EQ(platform::console_row_text(0).substr(0, 42), std::string(38, ' ') + "abcd");
  centre_line(std::string(80, 'x'));
  EXPECT_EQ(platform::console_row_text(1), std::string(80, 'x'));
}

}  // namespace
