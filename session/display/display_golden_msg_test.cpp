// The display language in a message: a text one caller wrote for others,
// by an author of full rights (the sysop, every command letter), shown to
// a reader.  Only presentation runs (colours, paging, clearing, skipping,
// hiding, literal text, the end of the display, the shown values); every
// other command is shown as it was written and does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_golden.h"

namespace golden {

namespace {

namespace fs = std::filesystem;

// The prompt is 50 characters long after its CR LF. With the echoed answer that makes 51, the
// count the rows give to erased() for wiping it.
const std::string MORE = "\r\n- - - More - - - [C]ontinue, [S]top, [N]onstop => ";
const std::string WHITE_ON_BLUE = "\x1b[0m\x1b[1m\x1b[37;44m";
const std::string WHITE = "\x1b[0m\x1b[1m\x1b[37;40m";
const std::string GREY = "\x1b[0m\x1b[37;40m";

void colour(bench& b) { b.user.COLOR = 1; }
// A message starts its line count at 7: a page of 11 lines comes after 4.
void more(bench& b) {
  b.user.DISPLAY_MORE = 1;
  b.user.LINES_PAGE = 11;
}

std::string erased(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// Nothing the message did reached beyond the reader's screen: no seam, no
// session flag, no variable, no file, no line in the log but its reading.
void nothing_done(bench& b) {
  EXPECT_EQ(b.calls, std::vector<std::string>{});
  EXPECT_FALSE(session().quiet_output.load());
  EXPECT_FALSE(session().time_hold.load());
  EXPECT_STREQ(session().chain_buffer, "");
  EXPECT_FALSE(display().keep_vars);
  // The row began with fresh variables, so one that is not zero or empty here was set by the
  // message.
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    EXPECT_EQ(b.tally(i), 0) << "TALLY " << i;
    EXPECT_EQ(b.string(i), "") << "STRING " << i;
  }
  for (const char* dir : {"work", "sysout", "users", "bulletin", "help", "menu"})
    for (const fs::directory_entry& e : fs::directory_iterator(b.dir(dir)))
      EXPECT_EQ(e.path().filename(), "activity.3") << "a file was made";
  // The "Reading" line must be the last in the log: the position of its line end plus one has to
  // be the log's length. Lines before it are not looked at.
  std::string log = b.log();
  std::size_t reading = log.find("Reading \"");
  std::size_t after = log.find('\n', reading);
  EXPECT_NE(reading, std::string::npos) << log;
  EXPECT_EQ(after + 1, log.size()) << "more was logged:\n" << log;
}

// A command shown as written: the reader sees the text itself.
row refused(const char* what, std::string text, check before = {}) {
  // The same text is both the file and the expected output. BEFORE puts a file in place where the
  // command would need one, so the row sees a refusal and not merely a missing file.
  return {what, text, text, {}, std::move(before), nothing_done};
}

// lines(1, 3) is "1\r\n2\r\n3\r\n"; FROM above TO gives an empty string.
std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

}  // namespace

// In the More row the prompt comes after the 4, where the line count has gone from 7 to 11; the
// typed n is echoed, 51 characters are wiped and the 5 follows. A doubled @ shows one @ and leaves
// U3 as text, while in syntax_rows() a plain file still runs the U3.
std::vector<row> presentation_rows() {
  const std::string five = lines(1, 5);
  // With colour on, a value after C15 stands between WHITE and GREY, while between C14 and C15 it
  // comes without colour. A command shown as text after C5 is not copied letter for letter: @T"x"
  // comes out as @T0"x".
  return {
      {"@@", "@@U3 @@", "@U3 @", {}, {}, nothing_done},
      {"A31", "@A31 x", WHITE_ON_BLUE + " x", {}, colour, nothing_done},
      {"A no colour", "@A31 x", " x", {}, {}, nothing_done},
      {"More", five, lines(1, 3) + "4" + MORE + "n" + erased(51) + "5\r\n", {{"=> ", "n"}}, more, nothing_done},
      {"C0", "@C0;" + five, ";" + five, {}, more, nothing_done},
      {"C2", "@C0;@C2;" + five, ";;" + lines(1, 3) + "4" + MORE + "c" + erased(51) + "5\r\n", {{"=> ", "c"}}, more,
       nothing_done},
      {"C3 C4", "a@C3 hidden @U3 @T\"x\" @C4 b", "a b", {}, {}, nothing_done},
      {"C5 C6", "@C5@U3;@T\"x\" @C6;@U3.", "@U3;@T0\"x\" ;Ada.", {}, {}, nothing_done},
      {"C8", "1\r\n2\r\n3\r\n@C8;4\r\n5\r\n6\r\n", "1\r\n2\r\n3\r\n;4\r\n5\r\n6\r\n", {}, more, nothing_done},
      {"C12 C13", "x@C12 @U3 @C13 y", "x y", {}, {}, nothing_done},
      {"C14 C15", "@C14 @U3 @C15 @U3.", " Ada  " + WHITE + "Ada" + GREY + ".", {}, colour, nothing_done},
      {"C16", "a@C16;b", "a", {}, {}, nothing_done},
      {"C18", "a@C18;b", "a\x0c;b", {}, {}, nothing_done},
      {"C18 colour", "a@C18;b", "a\x1b[2J;b", {}, colour, nothing_done},
      {"\\", "@\\65@\\66;", "AB;", {}, {}, nothing_done},
      {"colour and cursor", "\x1b[1;31mred\x1b[0m\x1b[2C\x1b[10;1Hx", "\x1b[1;31mred\x1b[0m\x1b[2C\x1b[10;1Hx", {}, {},
       nothing_done},
      // Terminal control strings, a reset, a request the terminal would
      // answer and 0xFF do not reach the reader.
      {"control strings", "a\x1b]0;t\x07" "b\x1b" "cc\x1b[6nd\xff" "e", "abcde", {}, {}, nothing_done},
  };
}

// What decides is the command with its argument: C2 runs but C1 is text, and @\65 shows an A while
// @\27, @\155 and @\255 stay as written. A value command is text as well when its argument would
// change a tally, as @U[+3] does. C19 has a row of its own because the result must also be 1,
// where a plain file gives 0.
std::vector<row> refused_rows() {
  return {
      refused("B", "@B1;skipped@P1 x"),
      refused("B cond", "@B1(N1=0);x@P1 y"),
      refused("C1", "a@C1;b"),
      refused("C7", "@C7#x#U3 "),
      refused("C9", "a@C9;b"),
      refused("C10", "@C10;x"),
      refused("C11", "@C11;x"),
      refused("C17", "a@C17;b"),
      {"C19", "a@C19;b", "a@C19;b", {}, {}, all({nothing_done, result_is(1)})},
      refused("C20", "@C20;x"),
      refused("C21", "@C21;x"),
      refused("D", "@D1;"),
      refused("E0", "@E0;"),
      refused("E1", "@E1;"),
      refused("E10", "a@E10;b"),
      refused("E11", "a@E11;b"),
      refused("E12", "@E12;"),
      refused("E13", "@E13;"),
      refused("E80", "@E80;"),
      refused("E81", "@E81;"),
      refused("E82", "@E82;"),
      refused("E83", "@E83;"),
      refused("E97", "@E97;"),
      refused("E98", "@E98;"),
      refused("E99", "@E99;"),
      refused("F", "@F2;"),
      refused("I0", "@I0\"{T}/display/other\"after", put("{T}/display/other.bbs", "other")),
      refused("I1", "@I1\"{T}/display/other\"after", put("{T}/display/other.bbs", "other")),
      refused("I2", "@I2\"{T}/display/other\"after", put("{T}/display/other.bbs", "other")),
      refused("I3", "@I3\"{T}/display/other\"after", put("{T}/display/other.bbs", "other")),
      refused("I4", "@I4\"{T}/display/other\"after", put("{T}/display/other.bbs", "other")),
      refused("I Z", "@I3@Z1;after"),
      refused("J", "@J1;"),
      refused("K", "@K1;back@P1 sub@#;"),
      refused("L", "@L7 seven@L0 all"),
      refused("M", "@M1;"),
      refused("N show", "@N4;"),
      refused("N assign", "@N4=-25;"),
      refused("N ask", "@N5(1,3);"),
      refused("N log", "@N5\"Rating: \";"),
      refused("N op", "@N4=(N1+N2);"),
      refused("P", "@P1 x"),
      refused("Q", "@Q2;"),
      refused("R0", "@R0;"),
      refused("R1", "@R1;"),
      refused("S", "@S1;"),
      refused("T quoted", "@T\"logged here\"!"),
      refused("T string", "@T2;"),
      refused("W", "@W30000;x"),
      refused("Y", "@Y1;"),
      refused("Z show", "@Z4;"),
      refused("Z assign", "@Z1=\"{T}/work/x\";"),
      refused("Z ask", "@Z2(5);"),
      refused("Z choice", "@Z2('YN');"),
      refused("Z log", "@Z4\"Said: \";"),
      refused("Z =U", "@Z4=U12;"),
      refused("!", "@!1;", put("{T}/display/keep.txt", "x")),
      refused("#", "a@#b"),
      refused("$", "@$1;"),
      refused("&", "@&1;"),
      refused("?", "@?1;"),
      refused("\\ ESC", "@\\27;[2J"),
      refused("\\ 255", "@\\255;"),
      refused("\\ CSI", "@\\155;2J"),
      refused("tally ref", "@U[+3]@U[3-] x"),
  };
}

// FROM 0 is the author's record number, the sysop's in the bench's user file.
TEST(DisplayGoldenMessage, PresentationRunsForTheSysopsMessage) { run_rows(presentation_rows(), true, 0); }
// Record 2 has the same letters and level as the sysop, so these rows show that presentation does
// not hang on the author being user 0.
TEST(DisplayGoldenMessage, PresentationRunsForAMessageOfFullRights) { run_rows(presentation_rows(), true, 2); }
TEST(DisplayGoldenMessage, EveryOtherCommandOfTheSysopsMessageIsText) { run_rows(refused_rows(), true, 0); }
TEST(DisplayGoldenMessage, EveryOtherCommandOfAMessageOfFullRightsIsText) { run_rows(refused_rows(), true, 2); }
TEST(DisplayGoldenMessage, TimeAndSessionValues) { run_rows(o_rows(), true, 0); }
// Reader and author share a name, as the authors are copies of the reader. U35 and U50 tell the
// two apart: they expect the reader's level 10 and ACOU, not the author's level 100 and 23
// letters.
TEST(DisplayGoldenMessage, TheReadersRecord) { run_rows(u_rows(), true, 0); }
TEST(DisplayGoldenMessage, SystemValues) { run_rows(v_rows(), true, 0); }

}  // namespace golden
