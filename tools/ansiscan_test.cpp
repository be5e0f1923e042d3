/*
 * Checks the scanner at three levels: key naming and re-mapping text through direct calls, whole
 * runs over small files made for the purpose, and one run over random bytes. The runs go through
 * run_tool in a temporary directory and are judged by exit code and by pieces of the report. Those
 * pieces are the report's exact wording, so a change of wording has to be made here too.
 */
#include "tools/ansiscan.h"

#include <filesystem>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "platform/version.h"
#include "tools/tool_test_support.h"

namespace tools {
namespace {

using platform::testing::has;
namespace fs = std::filesystem;
using platform::testing::TempRuntime;
using testing::run_tool;
using testing::spit;

const std::string kEsc = "\x1b";

TEST(Ansiscan, KeyNames) {
  // 1 and 26 are the ends of the Ctrl-letter range; 8, 9 and 13 lie inside it and must still come
  // out under their own key names.
  const struct { int code; const char* name; } chars[] = {
      {27, "<ESC>"}, {8, "<Backspace>"}, {9, "<Tab>"}, {13, "<CR>"},
      {1, "<Ctrl-A>"}, {26, "<Ctrl-Z>"}, {65, "'A'"}, {32, "' '"}};
  for (const auto& row : chars) EXPECT_EQ(char_key_name(row.code), row.name) << row.code;
  // Runs of keys are tested at their ends, where a count off by one shows: 59 to 68 is F1 to F10.
  // Alt with the digits goes from 120 for 1 to 128 for 9, and 129 is 0, which follows 9 on the
  // keyboard. 74 lies in a gap between named codes.
  const struct { int code; const char* name; } ext[] = {
      {3, "<Attempted Nul character>"}, {15, "<Tab>"}, {16, "<Alt-Q>"}, {25, "<Alt-P>"},
      {30, "<Alt-A>"}, {38, "<Alt-L>"}, {44, "<Alt-Z>"}, {50, "<Alt-M>"}, {59, "<F1>"},
      {68, "<F10>"}, {71, "<Home>"}, {73, "<PgUp>"}, {77, "<Right-arrow>"}, {83, "<Del>"},
      {84, "<Shift-F1>"}, {93, "<Shift-F10>"}, {94, "<Ctrl-F1>"}, {104, "<Alt-F1>"},
      {113, "<Alt-F10>"}, {114, "<Ctrl-Prtscrn>"}, {119, "<Ctrl-Home>"}, {120, "<Alt-1>"},
      {128, "<Alt-9>"}, {129, "<Alt-0>"}, {130, "<Alt-->"}, {131, "<Alt-=>"},
      {132, "<Ctrl-PgUp>"}, {74, "<**Unknown**>"}, {0, "<**Unknown**>"}, {500, "<**Unknown**>"}};
  for (const auto& row : ext) EXPECT_EQ(ext_key_name(row.code), row.name) << row.code;
}

TEST(Ansiscan, ParametersAndRenderings) {
  EXPECT_TRUE(parse_params("").empty());
  EXPECT_EQ(parse_params("1;31"), (std::vector<int>{1, 31}));
  // Blanks before a sign are skipped, and a piece without digits still counts as a parameter of 0,
  // so x keeps its place in the list.
  EXPECT_EQ(parse_params("=7; +4;-2;x"), (std::vector<int>{7, 4, -2, 0}));
  EXPECT_EQ(parse_params(std::string(200, ';')).size(), kParamRoom);
  // Twenty digits are more than an int can hold; the test asks only that they remain one
  // parameter, not which value comes out.
  EXPECT_EQ(parse_params("99999999999999999999").size(), 1u);
  EXPECT_EQ(render_remap("66p"), "'B'");
  EXPECT_EQ(render_remap("\"dir\"; 13p"), "dir<CR>");
  // 0 announces an extended key, so 0 and 68 together give the one name <F10>; the empty piece and
  // the final p add nothing.
  EXPECT_EQ(render_remap("\"a b\";0;68;;p"), "a b<F10>");
  EXPECT_EQ(render_remap(std::string(2000, '7') + ";" + std::string(400, '1')).size(), 6u);
  // 2000 quoted characters fill the rendering to its last place, 767, and the rest is dropped.
  EXPECT_EQ(render_remap("\"" + std::string(2000, 'x') + "\"").size(), kRenderRoom);
  EXPECT_EQ(describe_remap("65p"), "");
  EXPECT_EQ(describe_remap("0;68p"), "");
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::string> extra;  // arguments after the name
  int code;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Sequences broken off by the end of the file still count: "[2" is reported as unknown, while an
// open quote whose last byte is p passes for a re-mapping and gives code 4. Letters and semicolons
// inside quotes neither end nor split anything, as the rows with "hm" and "a;b" show.
TEST(Ansiscan, Files) {
  TempRuntime tmp;
  // Makes key 65, 'A', give 66, 'B'.
  const std::string remap = kEsc + "[65;66p";
  // In the first row ESC is not followed by [, so it is plain text; the bytes are 5 + 2 + 5 + 3 +
  // 2 = 17. With /r the other sequences lose their lines but stay in the totals, so a re-mapping
  // plus an SGR still reports 2. In the row with 5000 digits the scan has to run on to the closing
  // letter, past the 1023 characters of room, or the [2J behind it would not be the second
  // sequence.
  const std::vector<Case> cases = {
      {"plain text", "Hello\r\nworld\x1b(B\r\n", {}, 0,
       {"No escape sequences detected\n", "\ntotal bytes checked=17\n"}, {"total escape"}},
      {"SGR only", kEsc + "[1;31mHi" + kEsc + "[0m" + kEsc + "[44;5;7;8;4;99m", {}, 3,
       {"SGR - Set Graphics Rendition\n      Bold On (high intensity)\n      Red foreground\n",
        "      All attributes off (normal white on black)\n",
        "      Blue background\n      Blink On\n      Reverse video On\n      Cancelled On (invisible)\n"
        "      Underscore On (IBM Monochrome Display only)\n      *** Unknown SGR parameter\n",
        "3 total escape sequences detected\n0 potentially harmful escape sequences detected\n"},
       {"!!!"}},
      {"cursor moves",
       kEsc + "[5A" + kEsc + "[2B" + kEsc + "[3C" + kEsc + "[4D" + kEsc + "[10;20H" + kEsc + "[3;4f" +
           kEsc + "[A" + kEsc + "[K" + kEsc + "[s" + kEsc + "[u" + kEsc + "[6n" + kEsc + "[1;2R",
       {}, 3,
       {"CUU - Cursor Up\n      Move up 5 lines\n", "CUD - Cursor Down\n      Move down 2 lines\n",
        "CUF - Cursor Forward\n      Move forward 3 columns\n",
        "CUB - Cursor Backward\n      Move backward 4 columns\n",
        "CUP - Cursor Position\n      Move to line 10, column 20\n",
        "HVP - Move Cursor to Vert/Horiz position\n      Move to row 3, column 4\n",
        "CUU - Cursor Up\nEL  - Erase", "SCP - Save Cursor Position\n", "RCP - Restore Cursor Position\n",
        "DSR - Device Status Report\n", "CPR - Cursor Position Report\n", "12 total escape"},
       {"Unknown"}},
      {"modes", kEsc + "[=7h" + kEsc + "[7l" + kEsc + "[3h" + kEsc + "[9l" + kEsc + "[h", {}, 3,
       {"SM  - Set Mode\n      wrap at end of line (continue on new line)\n",
        "RM  - Reset Mode\n      no wrap at end of line (discard chars at eol)\n",
        "SM  - Set Mode\n      80x25 color\n", "RM  - Reset Mode\n      *** Unknown RM parameter\n",
        "SM  - Set Mode\n      40x25 black and white\n"},
       {}},
      {"erase display", kEsc + "[2J", {}, 3,
       {"ED  - Erase in Display (clear the screen)\n",
        "1 total escape sequences detected\n0 potentially harmful escape sequences detected\n"},
       {"Unknown"}},
      {"no parameters", kEsc + "[J" + kEsc + "[m" + kEsc + "[5n" + kEsc + "[1R" + kEsc + "[1;2z", {}, 3,
       {"*** - Unknown escape sequence detected!\n*** - Unknown escape sequence detected!\n"
        "*** - Unknown escape sequence detected!\n*** - Unknown escape sequence detected!\n"
        "*** - Unknown escape sequence detected!\n"},
       {"ED ", "SGR", "DSR", "CPR"}},
      {"key re-map", "x" + remap + "y", {}, 4,
       {"!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n",
        "1 total escape sequences detected\n1 potentially harmful escape sequences detected\n"},
       {}},
      {"key re-map, /r", remap + kEsc + "[1m", {"/r"}, 4,
       {"NOTE: \"/R\" option chosen", "      'A' redefinition to 'B'\n", "2 total escape"}, {"SGR"}},
      {"key re-map, /R", remap, {"/R"}, 4, {"'A' redefinition to 'B'"}, {}},
      {"colours only, /r", kEsc + "[1;31m" + kEsc + "[2J", {"/R"}, 3,
       {"2 total escape sequences detected\n0 potentially harmful"}, {"SGR", "ED "}},
      {"ESC ESC [ re-map", "\x1b\x1b[65;66p", {}, 4, {"'A' redefinition to 'B'"}, {}},
      {"ESC x is no sequence", "\x1bx[65;66p", {}, 0, {"No escape sequences"}, {}},
      {"function key to a command", kEsc + "[0;68;\"dir\";13p", {}, 4,
       {"      <F10> redefinition to \"dir<CR>\"\n"}, {}},
      {"quoted ;", kEsc + "[65;\"a;b\"p" + kEsc + "[2J", {}, 4,
       {"      'A' redefinition to \"a;b\"\n", "ED  - Erase", "2 total"}, {}},
      {"quoted letters", kEsc + "[\"hm\"p", {}, 4, {"!!! - Keyboard Key Reassignment\n"}, {"SGR"}},
      {"cut at the end", "abc" + kEsc + "[2", {}, 3,
       {"*** - Unknown escape sequence detected!\n", "1 total escape", "total bytes checked=6\n"}, {}},
      {"cut at the end on p", "abc" + kEsc + "[65;\"p", {}, 4, {"!!! - Keyboard Key Reassignment\n"}, {}},
      {"sequence past its buffer", kEsc + "[" + std::string(5000, '1') + ";66p" + kEsc + "[2J", {}, 4,
       {"!!! - Keyboard Key Reassignment\n", "ED  - Erase", "2 total escape", "1 potentially"}, {}},
      {"quote past its buffer", kEsc + "[65;\"" + std::string(3000, 'x') + "\"p", {}, 4,
       {"!!! - Keyboard Key Reassignment\n      'A' redefinition to \"xxx"}, {}},
      {"many parameters", kEsc + "[" + std::string(300, ';') + "1m", {}, 3,
       {"SGR - Set Graphics Rendition\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spit(tmp / "t.ans", c.bytes);
    std::vector<std::string> args{"t.ans"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run_tool("ansiscan", args, tmp.path);
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const std::string& s : c.present) EXPECT_TRUE(has(r.out, s)) << s << "\n---\n" << r.out;
    for (const std::string& s : c.absent) EXPECT_FALSE(has(r.out, s)) << s << "\n---\n" << r.out;
    EXPECT_TRUE(has(r.out, "Checking file \"t.ans\"\n"));
  }
}

TEST(Ansiscan, HeadAndArguments) {
  TempRuntime tmp;
  spit(tmp / "Upload.ANS", kEsc + "[65;66p");
  spit(tmp / "empty", "");
  const std::string host = platform::os_version().name;
  const std::string rule(78, '-');

  auto r = run_tool("ansiscan", {"Upload.ANS"}, tmp.path);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out.rfind("\nANSISCAN version 2.2 for " + host + "\n" + rule + "\nChecking file \"Upload.ANS\"\n" +
                            rule + "\nProgram started under " + host + " on ", 0), 0u) << r.out;
  // Date and time vary, so only their shape is matched: the weekday by its ending, the year as
  // 20xx, the seconds with two decimals.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("day, [A-Z][a-z]+ [ 1-3][0-9], 20[0-9][0-9] at "
                                                   "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9][0-9]\n-{78}\n\n!!!")))
      << r.out;
  EXPECT_TRUE(has(r.out, "\n\n" + rule + "\n\n1 total")) << r.out;

  r = run_tool("ansiscan", {"Upload.ANS /r"}, tmp.path);  // the option behind the name in one word
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(has(r.out, "Checking file \"Upload.ANS\"\nNOTE: \"/R\" option")) << r.out;
  // A "/r" inside a path belongs to the path.
  fs::create_directories(fs::path(tmp.path) / "files/rje");
  spit(tmp / "files/rje/T.ANS", kEsc + "[65;66p");
  for (const char* path : {"files/rje/T.ANS", "./files/rje/T.ANS"}) {
    // The option must come from the second argument alone, although the path holds "/r" in front
    // of "je".
    r = run_tool("ansiscan", {path, "/r"}, tmp.path);
    EXPECT_EQ(r.code, 4) << path << "\n" << r.out;
    EXPECT_TRUE(has(r.out, std::string("Checking file \"") + path + "\"")) << r.out;
  }
  r = run_tool("ansiscan", {"Upload.ANS/r"}, tmp.path);
  EXPECT_EQ(r.code, 2) << "glued to the name, it is part of the name";

  // The name keeps its case: beside Upload.ANS a clean upload.ans is another file.
  spit(tmp / "upload.ans", "clean");
  // Needs a file system that tells case apart; elsewhere both names would mean one file.
  r = run_tool("ansiscan", {"upload.ans"}, tmp.path);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Checking file \"upload.ans\"\n")) << r.out;

  r = run_tool("ansiscan", {"missing.ans"}, tmp.path);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.out, "Error - Can't open infile \"missing.ans\"\n\n")) << r.out;

  r = run_tool("ansiscan", {"Upload.ANS", "/x"}, tmp.path);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.out, "\aError - Invalid Argument: \"/x\"\n")) << r.out;

  // An empty file counts as refused, not as clean, so the code is 2 and not 0.
  r = run_tool("ansiscan", {"empty"}, tmp.path);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.out, "File \"empty\" is empty!\n\n")) << r.out;

  r = run_tool("ansiscan", {}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "Syntax:  ANSISCAN  filespec  [/r]\n\n")) << r.out;
  EXPECT_TRUE(has(r.out, "   - - - - - Strike any key - - - - -\n\n")) << r.out;
}

// Random bytes: the counts printed, the re-mapping lines and the exit code
// agree, and every byte is examined.
TEST(Ansiscan, RandomBytes) {
  TempRuntime tmp;
  std::mt19937 rng(20261222);
  std::string bytes(100 * 1024, '\0');
  for (char& c : bytes) {
    // Evenly random bytes would seldom put ESC before [. Here 4 of 64 draws give ESC and 4 give [,
    // so about 1 pair of neighbours in 256 opens a sequence, some 400 in 102400 bytes, well above
    // the 100 asked for below.
    unsigned v = rng() % 64;
    c = v < 4 ? '\x1b' : v < 8 ? '[' : v < 10 ? 'p' : v < 12 ? ';' : v < 13 ? '"' : char(rng());
  }
  spit(tmp / "random.bin", bytes);
  auto r = run_tool("ansiscan", {"random.bin"}, tmp.path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n([0-9]+) total escape sequences detected\n"
                                                     "([0-9]+) potentially harmful")));
  unsigned total = std::stoul(m[1]), harmful = std::stoul(m[2]);
  EXPECT_GT(total, 100u);
  EXPECT_GT(harmful, 0u);
  std::size_t lines = 0;
  // The ++at steps off the match just counted; without it find would return the same place for
  // ever.
  for (std::size_t at = 0; (at = r.out.find("!!! - Keyboard Key Reassignment\n", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, harmful);
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(has(r.out, "\ntotal bytes checked=102400\n"));
}

}  // namespace
}  // namespace tools
