// The display language, command by command and value by value: each row a
// display file, what the caller types, the bytes he receives and what else
// the command did.  These pin the plain file; display_golden_msg_test.cpp
// shows the same commands in a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/datafile.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_golden.h"

namespace golden {

namespace {

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

const std::string MORE = "\r\n- - - More - - - [C]ontinue, [S]top, [N]onstop => ";
std::string erased(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// Colour sequences of set_colour for foreground, background.
const std::string WHITE_ON_BLUE = "\x1b[0m\x1b[1m\x1b[37;44m";        // 15, 1
// A159 asks for this: 159 is 128 + 31, where the 128 adds the blinking and 31 is background 1
// times 16 plus foreground 15, as in A31.
const std::string BLINK_WHITE_ON_BLUE = "\x1b[5m\x1b[1m\x1b[37;44m";  // 31, 1
const std::string GREEN = "\x1b[0m\x1b[32;40m";                       // 2, 0
const std::string WHITE = "\x1b[0m\x1b[1m\x1b[37;40m";                // 15, 0
const std::string GREY = "\x1b[0m\x1b[37;40m";                        // 7, 0

void colour(bench& b) { b.user.COLOR = 1; }
// LINES_PAGE stays at the bench's 4, so the prompt comes at the end of the fourth line.
void more(bench& b) { b.user.DISPLAY_MORE = 1; }

}  // namespace

// ---- the syntax of a command ----
std::vector<row> syntax_rows() {
  // A sign before the tally's number changes the tally first, a sign behind it afterwards. From 2,
  // [+3] makes 3 and shows U3, [3+] shows U3 and makes 4, and [3] shows U4: Ada, Ada, King.
  // Arguments wrap at 16 bits: 65539 less 65536 is 3, so U65539 is U3 as well. A command needs a
  // character after it; in the cut-off row the text ends at U3 and no value is shown.
  return {
      {"@@", "@@U3 ", "@Ada "},
      {"@G", "@G5 x", "@G5 x"},
      {"@ at the end", "x@", "x@"},
      {"lower case", "@u3 @o16 ", "Ada 6.00D2 "},
      {"terminator @", "@U3@U2.", "AdaLovelace."},
      {"cut off", "x@U3", "x"},
      {"tally ref", "@N3=2;@U[+3]@U[3+]@U[3]", "AdaAdaKing", {}, {}, tally_is(3, 4)},
      {"tally ref -", "@N3=5;@U[-3]@U[N3-]@U[@3]", "KingKingAda", {}, {}, tally_is(3, 3)},
      {"wrapped arg", "@U65539 x", "Ada x"},
      {"range", "@U99 x@V94 y", " x y"},
      {"^Z and FF", "a\x1a" "b\x0c" "c", "ab\x0c" "c"},
  };
}

// ---- A: colour ----
std::vector<row> colour_rows() {
  // The A2 row shows that a value is put in WHITE and that the colour in force, GREEN, is set
  // again behind it.
  return {
      {"A31", "@A31 x", WHITE_ON_BLUE + " x", {}, colour},
      {"A159", "@A159 x", BLINK_WHITE_ON_BLUE + " x", {}, colour},
      {"A2@", "@A2@U3 ", GREEN + WHITE + "Ada" + GREEN + " ", {}, colour},
      {"A no colour", "@A31 x", " x"},
  };
}

// ---- C: display control ----
std::vector<row> c_rows() {
  const std::string five = lines(1, 5);
  // The ; that ends a C command is itself shown. In C10 and C11 the typed k answers the wait of C1
  // and the space stays in the input: after C10 the display runs on, after C11 the space stops it.
  // C12 only hides output, so N1=4 still takes effect. C20 brings STRING 0 to the length in TALLY
  // 0, held between 0 and 128: 5 gives abc and two blanks, 200 becomes 128, and -3 becomes 0 and
  // empties the string.
  return {
      {"More", five, lines(1, 3) + "4" + MORE + "n" + erased(51) + "5\r\n", {{"=> ", "n"}}, more},
      {"C0", "@C0;" + five, ";" + five, {}, more},
      {"C1", "a?@C1;b", "a?;b", {{"a?", "x"}}},
      {"C2", "@C0;@C2;" + five, ";;" + lines(1, 3) + "4" + MORE + "s\r\n", {{"=> ", "s"}}, more,
       logged("* * Stopped Display at \"More\" prompt * *")},
      {"C3 C4", "a@C3 hidden @U3 @C4 b", "a b"},
      {"C5 C6", "@C5@U3;@A1 @C6;@U3.", "@U3;@A1 ;Ada."},
      {"C7", "@C7#x#U3 ", "xAda "},
      {"C8", "1\r\n2\r\n3\r\n@C8;4\r\n5\r\n6\r\n", "1\r\n2\r\n3\r\n;4\r\n5\r\n6\r\n", {}, more},
      {"C9", "a@C9;b", "aPress ENTER to continue ...\r\n;b", {{"continue ...", "\r"}}},
      {"C10", "@C10;x\r\nx\r\nkey?@C1;y\r\ny\r\ny\r\n", ";x\r\nx\r\nkey?;y\r\ny\r\ny\r\n", {{"key?", "k "}}},
      {"C11", "@C10;@C11;x\r\nx\r\nkey?@C1;y\r\ny\r\ny\r\n", ";;x\r\nx\r\nkey?;y\r\r\n* * * STOPPED * * *\r\n",
       {{"key?", "k "}}, {}, logged("* * Stopped Display with Spacebar * *")},
      {"C12 C13", "x@C12 @U3 @N1=4;@C13 y@N1;", "x y4"},
      {"C14 C15", "@C14 @U3 @C15 @U3.", " Ada  " + WHITE + "Ada" + GREY + ".", {}, colour},
      {"C16", "a@C16;b", "a"},
      {"C17", "a@C17;b", "a", {}, {}, calls_are({"end session"})},
      {"C18", "a@C18;b", "a\x0c;b"},
      {"C18 colour", "a@C18;b", "a\x1b[2J;b", {}, colour},
      {"C19", "a@C19;b", "a;b", {}, {}, result_is(0)},
      {"C20", "@Z0=\"abc\";@N0=5;@C20;[@Z0;]", ";[abc  ]", {}, {}, tally_is(0, 5)},
      {"C20 128", "@Z0=\"abc\";@N0=200;@C20;", ";", {}, {}, all({tally_is(0, 128), string_is(0, "abc" + std::string(125, ' '))})},
      {"C20 -", "@Z0=\"abc\";@N0=-3;@C20;[@Z0;]", ";[]", {}, {}, tally_is(0, 0)},
      {"C21", "@C21;x", ";x", {}, {}, result_is(1)},
  };
}

// ---- E: extended functions ----
std::vector<row> e_rows() {
  // The programs that reach a seam here were placed in the external or rje directory by put(); the
  // others leave calls empty and a line in the log. In the E81 row 258 becomes 2, its low eight
  // bits, before the seam is asked. After E80 and E82 TALLY 0 holds the base the choose seam has
  // set, 4 or 6. E10 silences the rest of the file, its own ; included.
  return {
      {"E0", "@Z0=\"{T}/external/door.exe\";@Z1=\"-n 3\";@E0;", ";", {}, put("{T}/external/door.exe", ""),
       calls_are({"child {T}/external/door.exe -n 3"})},
      {"E0 shell", "@Z0=\"CMD.EXE\";@Z1=\"/c del *.*\";@E0;", ";", {}, {},
       all({calls_are({}), logged("Display file asked to run \"CMD.EXE\"")})},
      {"E1", "@Z0=\"{T}/rje/job.exe\";@E1;", ";", {}, put("{T}/rje/job.exe", ""), calls_are({"job {T}/rje/job.exe"})},
      {"E0 unlisted", "@Z0=\"/bin/sh\";@Z1=\"-c true\";@E0;", ";", {}, {},
       all({calls_are({}), logged("not a program of EXTERNAL_DIR or RJE_DIR")})},
      {"E10 E11", "a@E10;b@E11;c", "a;c", {}, {}, [](bench&) { EXPECT_FALSE(session().quiet_output.load()); }},
      {"E10", "a@E10;b", "a", {}, {}, [](bench&) { EXPECT_TRUE(session().quiet_output.load()); }},
      {"E12", "@E12;", ";", {}, {}, [](bench&) { EXPECT_TRUE(session().time_hold.load()); }},
      {"E13", "@E12;@E13;", ";;", {}, {}, [](bench&) { EXPECT_FALSE(session().time_hold.load()); }},
      {"E80", "@E80;@N0;", ";4", {}, {}, calls_are({"choose file"})},
      {"E81", "@N0=258;@E81;@N0;", ";2", {}, {}, calls_are({"use file 2"})},
      {"E82", "@E82;@N0;", ";6", {}, {}, calls_are({"choose msg"})},
      {"E83", "@N0=7;@E83;@N0;", ";7", {}, {}, calls_are({"use msg 7"})},
      {"E97", "@E97;x", ";x"},  // the list is for user 0 only
      {"E98", "@E98;x", ";x"},  // call-backs are for serial lines
      {"E99", "@E99;x", ";x", {}, {}, calls_are({})},
      {"E2", "@E2;x", ";x", {}, {}, calls_are({})},
  };
}

// ---- L R S T W \ ! ? ----
std::vector<row> small_rows() {
  // The L rows rest on the bench's LEVEL of 10: text for 7 is skipped along with its commands, so
  // N1 stays 0. The W rows keep their starting time as text in calls; 40000 as a signed 16-bit
  // number is -25536, and the row expects no long wait. Of the ! rows only the one in the work
  // directory loses its file, and ? answers 0 for a file outside even though it exists.
  return {
      {"L other", "@L7 seven@L0 all", " all"},
      {"L own", "@L10 ten@L0 all", " ten all"},
      {"L hides commands", "@L7@U3@N1=3;@L0;@N1;", ";0"},
      {"R1", "@R1;", ";", {}, {}, [](bench&) { EXPECT_TRUE(display().keep_vars); }},
      {"R0", "@R1;@R0;", ";;", {}, {}, [](bench&) { EXPECT_FALSE(display().keep_vars); }},
      {"R2", "@R1;@R2;", ";;", {}, {}, [](bench&) { EXPECT_TRUE(display().keep_vars); }},
      {"S", "@Z1=\"M\\3\\y\";@S1;", ";", {}, {}, [](bench&) { EXPECT_STREQ(session().chain_buffer, "M;3;y"); }},
      {"T quoted", "@T\"logged here\"!", "!", {}, {}, logged("logged here")},
      {"T string", "@Z2=\"from a string\";@T2;", ";", {}, {}, logged("from a string")},
      {"W", "@W150;x", ";x", {}, [](bench& b) { b.calls.push_back(std::to_string(platform::monotonic_ms())); },
       [](bench& b) { EXPECT_GE(platform::monotonic_ms() - std::stoll(b.calls.at(0)), 150); }},
      {"W negative", "@W40000;x", ";x", {}, [](bench& b) { b.calls.push_back(std::to_string(platform::monotonic_ms())); },
       [](bench& b) { EXPECT_LT(platform::monotonic_ms() - std::stoll(b.calls.at(0)), 5000); }},
      {"\\", "@\\65@\\17@\\19@\\66;@\\256;", "AB;;"},
      {"!", "@Z1=\"{T}/work/gone.txt\";@!1;", ";", {}, put("{T}/work/gone.txt", "x"), exists("{T}/work/gone.txt", false)},
      {"! outside", "@Z1=\"{T}/outside.txt\";@!1;", ";", {}, put("{T}/outside.txt", "x"), exists("{T}/outside.txt", true)},
      {"?", "@Z1=\"{T}/display/here.txt\";@?1;@N0;", ";1", {}, put("{T}/display/here.txt", "x")},
      {"? missing", "@N0=5;@Z1=\"{T}/display/none.txt\";@?1;@N0;", ";0"},
      {"? outside", "@Z1=\"{T}/outside.txt\";@?1;@N0;", ";0", {}, put("{T}/outside.txt", "x")},
      {"! display dir", "@Z1=\"{T}/display/keep.txt\";@!1;", ";", {}, put("{T}/display/keep.txt", "x"),
       exists("{T}/display/keep.txt", true)},
  };
}

// ---- P B K #: labels, jumps, calls ----
std::vector<row> jump_rows() {
  // A jump lands behind the label and the space after it, while running past the label shows that
  // space: hence "yes" when B2 is taken and "no yes" when it is not. In the B back row N1 goes 1,
  // 2, 3 and the third test fails, which leaves three CR LF before end. A # returns to just behind
  // K's number, so the ; after K1 is shown on the way back. The K stack row calls P1 from within
  // itself until the limit of 50 is met, then runs on.
  return {
      {"B forward", "@B1;skipped@P1 x", "x"},
      {"B back", "@P1\r\n@N1=(N1+1);@B1(N1<3);end", "\r\n\r\n\r\nend"},
      {"B holds", "@N1=5;@B2(N1>3);no@P2 yes", "yes"},
      {"B fails", "@B2(N1>3);no@P2 yes", "no yes"},
      {"B missing", "@B7;x", ";x"},
      {"B range", "@B100(N1=0);x", "(N1=0);x"},
      {"K #", "@K1;back@B2;\r\n@P1 sub@#;\r\n@P2 end", "sub;backend"},
      {"K fails", "@K1(N1=1);x@#y@P1 z", "xy z"},
      {"K stack", "@P1@C12@U[+8]@C13@K1;@P2 end", "; end", {}, {},
       logged("<< KallPtr (@Kx) exceeds stack of 50 calls >>")},
      {"# empty", "a@#b", "ab"},
      {"P range", "@P100 x", " x"},
  };
}

// ---- I: nested display files ----
std::vector<row> nest_rows() {
  // The nested file shows TALLY 5 and then sets it to 9, so a row tells both what was handed in
  // and what comes back. I0 and I2 do not return, hence no "after". I0 and I1 start with cleared
  // variables, I2, I3 and I4 with the 7. After I1 and I3 the outer 7 is back; after I4 the 9
  // stays.
  auto nested = put("{T}/display/n5.bbs", "[@N5;]@N5=9;");
  return {
      {"I0", "@N5=7;@I0\"{T}/display/n5\"after", "\r\n[0]", {}, nested, tally_is(5, 9)},
      {"I1", "@N5=7;@I1\"{T}/display/n5\"@N5;", "\r\n[0]7", {}, nested},
      {"I2", "@N5=7;@I2\"{T}/display/n5\"after", "\r\n[7]", {}, nested, tally_is(5, 9)},
      {"I3", "@N5=7;@I3\"{T}/display/n5\"@N5;", "\r\n[7]7", {}, nested},
      {"I4", "@N5=7;@I4\"{T}/display/n5\"@N5;", "\r\n[7]9", {}, nested},
      {"I5", "@I5\"{T}/display/n5\"x", "x", {}, nested},
      {"I Z", "@Z1=\"{T}/display/n5\";@N5=7;@I3@Z1;@N5;", "\r\n[7];7", {}, nested},
      {"I missing", "@I1\"{T}/display/none\"x", "x"},
      {"I outside", "@Z1=\"{T}/outside\";@I3@Z1;x", ";x", {}, put("{T}/outside.bbs", "shown")},
      {"I users dir", "@Z1=\"{T}/users/n5\";@I3@Z1;x", ";x", {}, put("{T}/users/n5.bbs", "shown")},
      {"I work dir", "@Z1=\"{T}/work/n5\";@I3@Z1;x", ";x", {}, put("{T}/work/n5.bbs", "shown")},
  };
}

// ---- N Z D J Y M: questionnaires and dates ----
std::vector<row> ask_rows() {
  // A question for 1 to 3 takes one digit without Enter; the one for 10 to 300 gets an Enter. The
  // 7 is out of range, so the bell comes, and that is the cue for typing 2. In N op the results
  // 17, 3 and 0 run together as 1730: N3 is 0, and dividing by it gives 0. 02/30/1996 is no date
  // and J makes it 0, while J followed by Y brings 03/07/1996 back.
  return {
      {"N show", "@N4=-25;@N4;", "-25"},
      {"N ask", "N?@N5(1,3);@N5;", "N?7\r\n\a\b \b2\r\n2", {{"N?", "7"}, {"\a", "2"}}, {}, tally_is(5, 2)},
      {"N ask wide", "N?@N5(10,300);@N5;", "N?250\r\n250", {{"N?", "250\r"}}, {}, tally_is(5, 250)},
      {"N log", "@N5=3;@N5\"Rating: \";", "", {}, {}, file_holds("{T}/sysout/row.r03", "Rating: 3\r\n")},
      {"N =N", "@N1=10;@N4=N1;@N4;", "10"},
      {"N =Z", "@Z1=\"-12abc\";@N4=Z1;@N4;", "-12"},
      {"N op", "@N1=10;@N2=7;@N4=(N1+N2);@N4;@N4=(N1%N2);@N4;@N4=(N1/N3);@N4;", "1730"},
      {"Z show", "@Z4=\"Hello\";@Z4;", "Hello"},
      {"Z ask", "Z?@Z2(5);[@Z2;]", "Z?abc\r\n[abc]", {{"Z?", "abc\r"}}, {}, string_is(2, "abc")},
      {"Z choice", "Z?@Z2('YN');[@Z2;]", "Z?x\a\b \by[y]", {{"Z?", "x"}, {"\a", "y"}}, {}, string_is(2, "y")},
      {"Z log", "@Z4=\"Hi\";@Z4\"Said: \";", "", {}, {}, file_holds("{T}/sysout/row.r03", "Said: Hi\r\n")},
      {"Z =U", "@Z4=U3;@Z4;", "Ada"},
      {"Z =O", "@Z4=O16;@Z4;", "6.00D2"},
      {"Z =V", "@Z4=V27;@Z4;", "Utilities"},
      {"Z =N", "@N2=7;@Z4=N2;@Z4;", "7"},
      {"Z join", "@Z1=\"ab\";@Z4=(Z1+\"cd\");@Z4;", "abcd"},
      {"D", "@Z1=\"2/3/1996\";@D1;@Z1;", ";02/03/1996"},
      {"D bad", "@Z1=\"13/3/1996\";@D1;@Z1;", ";01/01/1980"},
      {"J", "@Z1=\"02/30/1996\";@J1;@Z1;", ";0"},
      {"J Y", "@Z1=\"03/07/1996\";@J1;@Y1;@Z1;", ";;03/07/1996"},
      {"Y bad", "@Z1=\"x\";@Y1;@Z1;", ";01/01/1900"},
      {"M missing", "@Z1=\"NOFILE.ZIP\";@M1;[@Z1;]", ";[]"},
  };
}

// ---- $ & F Q: saved variables ----
std::vector<row> saved_rows() {
  // Made into a file by datafile_text(), so the & row reads the layout that function writes and
  // not one spelled out here.
  datafile_values v;
  v.tally[3] = 42;
  v.string[7] = "Hello World";
  // F names its file by its number and the node, @var2.c03. A Q whose number was not saved leaves
  // the variables as they are.
  return {
      {"$", "@Z1=\"{T}/work/vars.dat\";@N3=42;@$1;", ";", {}, {},
       all({file_holds("{T}/work/vars.dat", "@TALLY3=42\r\n"), file_holds("{T}/work/vars.dat", "@STRING1=\"{T}/work/vars.dat\"\r\n")})},
      {"&", "@Z1=\"{T}/display/in.dat\";@&1;@N3; @Z7;", ";42 Hello World", {}, put("{T}/display/in.dat", datafile_text(v))},
      {"& missing", "@Z1=\"{T}/display/none.dat\";@&1;", ";", {}, {}, logged("does not exist")},
      {"F Q", "@N7=5;@Z7=\"kept\";@F2;@N7=1;@Z7=\"x\";@Q2;@N7; @Z7;", ";;5 kept", {}, {}, exists("{T}/work/@var2.c03", true)},
      {"Q unwritten", "@N7=5;@Q9;@N7;", ";5"},
      {"$ display dir", "@Z1=\"{T}/display/vars.dat\";@$1;", ";", {}, {}, exists("{T}/display/vars.dat", false)},
  };
}

// ---- O U V: the values, one row per index ----
namespace {

struct value {
  int index;
  std::string text;
  bool pattern = false;
};

// "@X<index>." for each value: the value, then its terminator.
std::vector<row> value_rows(char klass, const std::vector<value>& values) {
  std::vector<row> rows;
  for (const value& v : values) {
    std::string name = std::string(1, klass) + std::to_string(v.index);
    // The dot ends the command, since a file that stops at the number shows no value; it then
    // appears behind the value. {10, "66"} becomes row O10, whose text is "@O10." and whose output
    // is "66.". In a pattern the dot is escaped to stand for itself.
    rows.push_back({name, "@" + name + ".", v.text + (v.pattern ? "\\." : "."), {}, {}, {}, v.pattern});
  }
  return rows;
}

// Indexes FROM to TO with the same text.
void same(std::vector<value>& values, int from, int to, const std::string& text) {
  for (int i = from; i <= to; ++i) values.push_back({i, text});
}

}  // namespace

// Values taken from the clock are checked by their form only. The fixed ones are the bench's: 66
// is CALLER_AGE, 3 is NODE and 4321 is TTL_CALLS. Index 65535, the largest 16-bit number, expects
// an empty value.
std::vector<row> o_rows() {
  const std::string dd = "\\d\\d";
  return value_rows('O', {{0, dd, true}, {1, dd, true}, {2, dd, true}, {3, dd, true}, {4, dd, true},
                          {5, dd, true}, {6, "\\d{4}", true},
                          {7, "(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day", true},
                          {8, "(January|February|March|April|May|June|July|August|September|October|November|December)", true},
                          {9, "(1[0-2]|[1-9]):[0-5]\\d (AM|PM)", true}, {10, "66"}, {11, "\\d+", true}, {12, "3"},
                          {13, "4321"}, {14, "GRACE HOPPER"}, {15, "ARLINGTON"}, {16, "6.00D2"},
                          {17, "\\d\\d/\\d\\d/\\d{4}", true}, {18, "\\d{8}", true}, {19, "PF"}, {20, ""},
                          {21, "12345"}, {22, ""}, {65535, ""}});
}

// Many fields are reworded on their way to the reader: LOVELACE is Lovelace, UDRATIO 5 is "5 to
// 1", LOCKED_OUT 0 is "active". U1 is CALLER_ID 70000, not the record's ID of 1, and U43 gives
// BC2F0F59.F3B without its dot.
std::vector<row> u_rows() {
  return value_rows(
      'U', {{0, "active"},        {1, "70000"},
            {2, "Lovelace"},      {3, "Ada"},
            {4, "King"},          {5, "Private Messages"},
            {6, "12 St James Square"}, {7, "Flat 3"},
            {8, "LONDON"},        {9, "MIDDX"},
            {10, "SW1Y 4JH"},     {11, "UK"},
            {12, ""},             {13, "12/10/1995"},
            {14, "11/27/2026"},   {15, "21:15"},
            {16, "12/10/1960"},   {17, "555-0101"},
            {18, "555-0102"},     {19, "07/08/2003"},
            {20, "Analytical Engine"}, {21, "AB"},
            {22, "01/02/2020"},   {23, "02/03/2021"},
            {24, "poet of science"}, {25, "Zmodem"},
            {26, "week"},         {27, "Expert"},
            {28, "Authorized"},   {29, "B/W"},
            {30, "No \"More\" prompt"}, {31, "Erase \"More\" prompt"},
            {32, "Single-keystroke commands"}, {33, "No Message Deletion"},
            {34, "4"},            {35, "10"},
            {36, "7"},            {37, "9"},
            {38, "1650"},         {39, "5 to 1"},
            {40, "1843"},         {41, "45"},
            {42, "120"},          {43, "BC2F0F59F3B"},
            {44, "2048"},         {45, "4096"},
            {46, "3"},            {47, "300"},
            {48, "28800"},        {49, "Modem Error Correction"},
            {50, "ACOU"},         {51, "U.S."},
            {52, "C"},            {53, "2"},
            {54, "{T}/program\\tarninit.3"}, {55, "{T}/program\\startup.3"},
            {56, "AB"},           {57, "A"},
            {58, "B"},            {59, "A"},
            {60, "AC"},           {61, "CA"},
            {62, "engines, poetry"}, {63, "ZIP"},
            {64, "11"},           {65, "12"},
            {66, "3"},            {67, "00000000.000"},
            {68, ""},             {69, "0"},
            {70, "0"},            {71, "Y"},
            {72, "U"},            {73, "N"},
            {74, "4"},            {75, "5"},
            {76, ""},             {65535, ""}});
}

std::vector<row> v_rows() {
  // An index is a start plus a slot: file directories from 1, their names from 27, message names
  // from 53, with 26 slots each, so FILEDES[2] is V29. The slots the bench leaves blank are filled
  // in by same(). FILEDIR[2] comes without its last backslash, here and at V91.
  std::vector<value> v = {{0, "\\d+", true}, {1, "{T}/files"}, {2, ""}, {3, "C:\\FILES\\C"}};
  same(v, 4, 26, "");
  v.insert(v.end(), {{27, "Utilities"}, {28, ""}, {29, "Games"}});
  same(v, 30, 52, "");
  v.insert(v.end(), {{53, "General"}, {54, "Bits"}});
  same(v, 55, 78, "");
  // V79 + k is the bench's DIR_NAMES[k], so V88 is work. V93 is this process's own number, as the
  // display runs inside the test.
  v.insert(v.end(), {{79, "{T}/program"}, {80, "{T}/session"}, {81, "{T}/bulletin"}, {82, "{T}/menu"},
                     {83, "{T}/help"}, {84, "{T}/display"}, {85, "{T}/external"}, {86, "{T}/rje"},
                     {87, "{T}/msg"}, {88, "{T}/work"}, {89, "{T}/users"}, {90, "{T}/sysout"},
                     {91, "C:\\FILES\\C"}, {92, "\\d+", true}, {93, std::to_string(::getpid())}, {94, ""},
                     {65535, ""}});
  return value_rows('V', v);
}

TEST(DisplayGolden, TheSyntaxOfACommand) { run_rows(syntax_rows()); }
TEST(DisplayGolden, ColourCommands) { run_rows(colour_rows()); }
TEST(DisplayGolden, DisplayControlCommands) { run_rows(c_rows()); }
TEST(DisplayGolden, ExtendedFunctions) { run_rows(e_rows()); }
TEST(DisplayGolden, TheSmallCommands) { run_rows(small_rows()); }
TEST(DisplayGolden, LabelsJumpsAndCalls) { run_rows(jump_rows()); }
TEST(DisplayGolden, NestedDisplayFiles) { run_rows(nest_rows()); }
TEST(DisplayGolden, QuestionnairesAndDates) { run_rows(ask_rows()); }
TEST(DisplayGolden, SavedVariables) { run_rows(saved_rows()); }
TEST(DisplayGolden, TimeAndSessionValues) { run_rows(o_rows()); }
TEST(DisplayGolden, TheCallersRecord) { run_rows(u_rows()); }
TEST(DisplayGolden, SystemValues) { run_rows(v_rows()); }

}  // namespace golden
