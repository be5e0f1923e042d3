// The parts of the display-file interpreter that need no line: conditions,
// colours, the value tables and the paths a STRING may name.
#include "session/display/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/test_support.h"
#include "session/core/globals.h"

namespace {

// Each test runs on a new fixture object, so cfg and user start zeroed before SetUp fills them.
// The session keeps bare pointers to these two members; TearDown resets it before they are
// destroyed.
class Display : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};

  void SetUp() override {
    reset_session();
    cfg.NODE = 3;
    // 70000 does not fit in 16 bits, so U1 reading "70000" also proves that the number is not cut
    // short on its way to the text.
    cfg.CALLER_ID = 70000;
    set_config_text(cfg.PROGRAM_DIR, "C:\\TARN");
    set_config_text(cfg.WORK_DIR, tmp / "work");
    set_user_text(user.FIRSTNAME, "JOHN");
    set_user_text(user.LASTNAME, "mcDonald");
    set_user_text(user.PASSWORD, "secret");
    set_user_text(user.DOB, "03/07/1996");
    // As text "12/31/1998" sorts after "05/01/1999", yet U19 must show the latter. The newest area
    // date is therefore found by year first, not by comparing the stored month/day/year strings.
    set_user_text(user.area_dates[2], "05/01/1999");
    set_user_text(user.area_dates[9], "12/31/1998");
    user.ID = 4;
    user.DATEFORMAT = 'E';
    user.XFERTYPE = 'g';
    user.UDRATIO = 3;
    session().node_cfg = &cfg;
    session().online_user = &user;
  }
  void TearDown() override { reset_session(); }

  void set_string(int n, const char* text) { std::strcpy(display().STRING[n], text); }
};

TEST_F(Display, Conditions) {
  set_string(1, "xxAbyy");
  set_string(2, "abc");
  display().TALLY[4] = 12;
  struct Case {
    const char* text;
    bool holds;
  };
  // Text compares without regard to case: "abc" is below "ABD", and "xxAbyy" contains "AB".
  // Numbers compare by value, since 5<N4 holds for 12 although "12" sorts before "5". Malformed
  // conditions are false rather than errors: a missing operand, an unknown operator, ~ on a
  // number, or blanks around the operator ("N4 > 3" fails although 12 exceeds 3).
  for (const Case& c : {Case{"Z1~\"AB\"", true}, Case{"(Z1!~\"ab\")", false}, Case{"n4=12", true},
                        Case{"N4>=13", false}, Case{"N4 > 3", false}, Case{"N4!=3", true},
                        Case{"Z2<\"ABD\"", true}, Case{"Z2=\"ABC\"", true}, Case{"Z2>=\"abd\"", false},
                        Case{"N4~12", false}, Case{"5<N4", true}, Case{"N4<=12", true}, Case{"N4=", false},
                        Case{"N99=0", true}, Case{"Z2?\"abc\"", false}}) {
    EXPECT_EQ(test_condition(c.text), c.holds) << c.text;
  }
}

// 31 is 0x1F: low four bits 15, background 1. 159 is 0x9F, the same colours with the top bit set;
// that bit moves down to add 16 to the foreground, giving 31, and stays out of the background.
TEST_F(Display, AttributesSplitIntoForegroundBlinkAndBackground) {
  int f = 0, b = 0;
  split_attribute(31, f, b);
  EXPECT_EQ(f, 15);
  EXPECT_EQ(b, 1);
  split_attribute(159, f, b);
  EXPECT_EQ(f, 31);
  EXPECT_EQ(b, 1);
}

TEST_F(Display, ValueTables) {
  struct Case {
    char klass;
    int index;
    const char* text;
    bool known;
  };
  // The known flag separates a value that is merely empty (U12, O30, V94) from a number or class
  // that has no value at all (U76, class X); both give an empty text. Class letters work in either
  // case, and names are recast, so "mcDonald" shows as "Mcdonald".
  for (const Case& c : {Case{'U', 3, "John", true}, Case{'u', 2, "Mcdonald", true}, Case{'U', 12, "", true},
                        Case{'U', 1, "70000", true}, Case{'U', 16, "07.03.1996", true},
                        Case{'U', 19, "01.05.1999", true}, Case{'U', 25, "Ymodem-G", true},
                        Case{'U', 39, "3 to 1", true}, Case{'U', 54, "C:\\TARN\\tarninit.3", true},
                        Case{'U', 76, "", false}, Case{'O', 16, "6.00D2", true}, Case{'O', 30, "", true},
                        Case{'V', 94, "", true}, Case{'X', 1, "", false}, Case{'O', 12, "3", true}}) {
    // Starts false for each case, so a result left over from the case before cannot pass for a
    // fresh one.
    bool known = false;
    EXPECT_EQ(variable_text(c.klass, static_cast<std::int16_t>(c.index), known), c.text) << c.klass << c.index;
    EXPECT_EQ(known, c.known) << c.klass << c.index;
  }
}

TEST_F(Display, UserNineteenWithoutALaterDateShowsTheFirstDayOf1980) {
  // Removes the two dates set by SetUp, which would otherwise be newer than the one under test.
  std::memset(user.area_dates, 0, sizeof user.area_dates);
  set_user_text(user.area_dates[0], "01/01/1980");
  bool known = false;
  EXPECT_EQ(variable_text('U', 19, known), "01.01.1980");
  user.DATEFORMAT = 'U';
  EXPECT_EQ(variable_text('U', 19, known), "01/01/1980");
}

TEST_F(Display, PathsFromStringsMustLieInsideTheFoldersOfTheirUse) {
  // The folders must exist on disk, because the check resolves links and ".." before it compares a
  // path with them.
  for (const char* dir : {"work", "logs", "display", "bbs", "files/a"}) std::filesystem::create_directories(tmp / dir);
  set_config_text(cfg.SYSOUT_DIR, tmp / "logs");
  set_config_text(cfg.DISPLAY_DIR, tmp / "display");
  set_config_text(cfg.SESSION_DIR, tmp / "bbs");
  set_config_text(cfg.FILEDIR[0], tmp / "files/a");
  std::ofstream(tmp / "bbs/user.dat") << "x";
  // A link inside a writable folder that leads out of it: paths through work/out lie in bbs once
  // resolved, and must be refused.
  std::filesystem::create_symlink(tmp / "bbs", tmp / "work/out");
  const std::string work = tmp / "work", display = tmp / "display";
  struct Case {
    std::string path;
    bool show, read, write;
  };
  // Work and output folders can be read and written but not shown; display and file areas are the
  // reverse for writing. The target need not exist, as answer.txt is never created. The refusals
  // each test one rule: backslashes separate folders too, a folder is not inside itself, a shared
  // prefix ("workx") is not enough, and system names are refused in any case even within work.
  for (const Case& c : {Case{work + "/answer.txt", false, true, true}, Case{work + "/sub/../answer.txt", false, true, true},
                        Case{tmp / "logs/QUEST.r03", false, true, true}, Case{display + "/menu.bbs", true, true, false},
                        Case{tmp / "files/a/readme.txt", true, true, false},
                        Case{display + "/..\\bbs\\user.dat", false, false, false},
                        Case{work + "/out/user.dat", false, false, false}, Case{work + "/out/new.txt", false, false, false},
                        Case{work + "/../outside.txt", false, false, false}, Case{work, false, false, false},
                        Case{"/etc/passwd", false, false, false}, Case{work + "x/file", false, false, false},
                        Case{work + "/USER.DAT", false, false, false}, Case{work + "/TARNINIT.3", false, false, false},
                        Case{work + "/user_S.key", false, false, false}, Case{"", false, false, false}}) {
    EXPECT_EQ(display_path_allowed(c.path, path_use::show), c.show) << c.path;
    EXPECT_EQ(display_path_allowed(c.path, path_use::read), c.read) << c.path;
    EXPECT_EQ(display_path_allowed(c.path, path_use::write), c.write) << c.path;
  }
}

}  // namespace

namespace {

// What the E commands' seams were given.
struct seen_t {
  std::vector<std::string> calls;
};
// The seam lambdas capture nothing and record through this one object. It outlives a test, so a
// test that reads it must empty it first.
seen_t& seen() {
  static seen_t s;
  return s;
}

TEST_F(Display, TheBaseCommandsReachTheirSeamsAndLeaveTheCurrentBaseInTallyZero) {
  seen() = {};
  display_seams_t& s = display_seams();
  s.choose_filebase = [] {
    seen().calls.push_back("choose file");
    session().cur_filebase = 4;
  };
  s.use_filebase = [](int b) {
    seen().calls.push_back("use file " + std::to_string(b));
    session().cur_filebase = static_cast<std::uint8_t>(b);
  };
  s.choose_msgbase = [] {
    seen().calls.push_back("choose msg");
    session().cur_msgbase = 6;
  };
  s.use_msgbase = [](int b) {
    seen().calls.push_back("use msg " + std::to_string(b));
    session().cur_msgbase = static_cast<std::uint8_t>(b);
  };
  display_state& d = display();
  extended_command(80);
  EXPECT_EQ(d.TALLY[0], 4);
  // 0x102 is 258; only the low byte, 2, may reach use_filebase and come back in TALLY 0.
  d.TALLY[0] = 0x102;  // its low byte
  extended_command(81);
  EXPECT_EQ(d.TALLY[0], 2);
  extended_command(82);
  EXPECT_EQ(d.TALLY[0], 6);
  d.TALLY[0] = 7;
  extended_command(83);
  EXPECT_EQ(d.TALLY[0], 7);
  d.message_mode = true;  // a message may not change the message base
  // Both commands must return before their seams and before the copy into TALLY 0. The 9 would
  // otherwise become 6, and the list of calls below would have more than four entries.
  d.TALLY[0] = 9;
  extended_command(82);
  extended_command(83);
  EXPECT_EQ(d.TALLY[0], 9);
  EXPECT_EQ(seen().calls, (std::vector<std::string>{"choose file", "use file 2", "choose msg", "use msg 7"}));
  // Without a base room nothing is current: TALLY 0 reads 0.
  reset_session();
  session().node_cfg = &cfg;
  session().online_user = &user;
  // A nonzero start makes the 0 a real change. If the recording use_filebase had survived the
  // reset, it would have made base 3 current and TALLY 0 would read 3.
  display().TALLY[0] = 3;
  extended_command(81);
  EXPECT_EQ(display().TALLY[0], 0);
}

TEST_F(Display, ChildProgramsAndJobsFromStringsAreOnlyTheSysopsOwn) {
  for (const char* dir : {"external", "rje", "elsewhere"}) std::filesystem::create_directories(tmp / dir);
  set_config_text(cfg.EXTERNAL_DIR, tmp / "external");
  set_config_text(cfg.RJE_DIR, tmp / "rje");
  // Written as plain files without setting an execute bit: the listing asks only whether the
  // program exists and where it lies.
  for (const char* file : {"external/door", "rje/job", "elsewhere/tool"}) std::ofstream(tmp / file) << "#!/bin/sh\n";
  // The two links differ on purpose. A link to a program counts by the folder holding the link, so
  // "linked" is accepted; a link to a folder is followed first, so sub/tool lies in elsewhere and
  // is refused.
  std::filesystem::create_symlink("/bin/true", tmp / "external/linked");
  std::filesystem::create_symlink(tmp / "elsewhere", tmp / "external/sub");
  // Bare names found in neither folder, such as "sh" and "true", would come from the search path
  // and are refused. So are a path climbing out of the folder and a name inside it with no file
  // behind it.
  for (const std::string& p : std::vector<std::string>{"cmd.exe", "CMD", "C:\\OS2\\Cmd.Exe", "/bin/sh", "sh", "true", "../elsewhere/tool",
                        tmp / "elsewhere/tool", tmp / "external/sub/tool", tmp / "external/missing", std::string()})
    EXPECT_FALSE(display_program_listed(p)) << p;
  for (const std::string& p : std::vector<std::string>{"door", "DOOR", tmp / "external/door", tmp / "rje/job", "linked"})
    EXPECT_TRUE(display_program_listed(p)) << p;
}

TEST_F(Display, ChildProgramsAndJobsFromStringsNeverReachTheCommandInterpreter) {
  std::filesystem::create_directories(tmp / "external");
  set_config_text(cfg.EXTERNAL_DIR, tmp / "external");
  std::ofstream(tmp / "external/door.exe") << "x";
  seen() = {};
  display_seams().run_child = [] {
    // Records from_display as it stands during the call; the last check of the test shows that it
    // is down again afterwards.
    seen().calls.push_back(std::string("child ") + display().STRING[0] + (display().from_display ? " from display" : ""));
  };
  display_seams().run_remote_job = [] { seen().calls.push_back(std::string("job ") + display().STRING[0]); };
  set_string(0, "door.exe");
  extended_command(0);
  extended_command(1);
  set_string(0, "C:\\OS2\\CMD.EXE");
  set_string(1, "/c del *.*");
  // Neither command may reach its seam now, so the list must still hold just the two calls made
  // for door.exe.
  extended_command(0);
  extended_command(1);
  EXPECT_EQ(seen().calls, (std::vector<std::string>{"child door.exe from display", "job door.exe"}));
  EXPECT_FALSE(display().from_display);
}

}  // namespace

namespace {

TEST_F(Display, BaseValuesOfBaseZeroComeFromTheNodeAndTheCallersLists) {
  set_config_text(cfg.FILEDIR[0], "C:\\FILES\\A\\");
  set_config_text(cfg.FILEDIR[2], "/srv/files/c");
  set_config_text(cfg.FILEDES[0], "Utilities");
  set_config_text(cfg.FILEDES[2], "Games");
  set_config_text(cfg.MSGDES[1], "General");
  set_config_text(cfg.MSGDES[25], "Zeta");
  set_config_text(cfg.MSG_DIR, "C:\\MSGS\\");
  // V91 is the folder of this area: 'c' picks FILEDIR[2], "/srv/files/c".
  cfg.RJE_AREA = 'c';
  // Letters of areas the node does not describe are left out; lower case shows upper.
  std::memcpy(user.FILE_U_AREAS, "aBc", 3);
  std::memcpy(user.FILE_D_AREAS, "C", 1);
  // The order of the list is kept, not sorted: Z has no description and drops out, and "Ca" shows
  // as "CA" in U61.
  std::memcpy(user.FILE_L_AREAS, "ZCa", 3);
  std::memcpy(user.MSG_R_AREAS, "bzq", 3);
  std::memcpy(user.MSG_W_AREAS, "B", 1);
  std::memcpy(user.FREE_DL_AREAS, "ac", 2);
  // Entries are indexed by conference letter, 1 for B and 25 for Z. The newest is judged by what
  // follows the letter, so C2F0F59 beats C1F0F59; Q would beat both but has no description. U43
  // shows the winner without its dot.
  set_user_text(user.lastread_refs[1], "BC1F0F59.F3B");
  set_user_text(user.lastread_refs[25], "ZC2F0F59.F3B");  // the newest
  set_user_text(user.lastread_refs[16], "QFFFFFFF.FFF");  // not a readable conference
  struct Case {
    char klass;
    int index;
    std::string text;
  };
  // The V numbers run in blocks of 26 letters: folders from 1, area names from 27, conference
  // names from 53, so V54 is B and V78 is Z. A closing backslash is dropped from folders.
  const std::vector<Case> base_zero = {
      {'V', 1, "C:\\FILES\\A"}, {'V', 2, ""}, {'V', 3, "/srv/files/c"}, {'V', 26, ""},
      {'V', 27, "Utilities"},   {'V', 29, "Games"}, {'V', 54, "General"}, {'V', 78, "Zeta"},
      {'V', 53, ""},            {'V', 87, "C:\\MSGS"}, {'V', 91, "/srv/files/c"},
      {'U', 43, "ZC2F0F59F3B"}, {'U', 52, "AC"}, {'U', 56, "BZ"}, {'U', 57, "B"}, {'U', 58, ""},
      {'U', 59, "AC"},          {'U', 60, "C"}, {'U', 61, "CA"},
      {'U', 67, "00000000.000"}, {'U', 68, ""}};
  for (std::uint8_t current : {0, 255}) {  // 255: before the first choice
    session().cur_filebase = current;
    session().cur_msgbase = current;
    for (const Case& c : base_zero) {
      bool known = false;
      EXPECT_EQ(variable_text(c.klass, static_cast<std::int16_t>(c.index), known), c.text) << c.klass << c.index;
    }
  }
  // Another base without its tables: empty values (V91 is always base 0's).
  session().cur_filebase = 3;
  session().cur_msgbase = 3;
  for (const Case& c : base_zero) {
    bool known = false;
    // Three values are not empty here: V91, the eleven zeros of U43 when no conference is
    // readable, and U67, which does not depend on the base.
    std::string want = c.klass == 'V' && c.index == 91 ? c.text
                       : c.klass == 'U' && c.index == 43 ? "00000000000"
                       : c.klass == 'U' && c.index == 67 ? c.text : "";
    EXPECT_EQ(variable_text(c.klass, static_cast<std::int16_t>(c.index), known), want) << c.klass << c.index;
  }
  // The base selection's tables, when it gives them, are used for every base.
  display_seams().base_value = [](base_item item, int i) -> std::string {
    // Ends in a backslash to show that folders from the seam are trimmed like the node's own:
    // index 1 gives "D:\B3\AREAB" for V2.
    if (item == base_item::file_area_dir) return "D:\\B3\\AREA" + std::string(1, char('A' + i)) + "\\";
    if (item == base_item::read_confs) return "ab";
    if (item == base_item::conf_name) return "Conf " + std::string(1, char('A' + i));
    return "x";
  };
  std::memset(user.lastread_refs, 0, sizeof user.lastread_refs);
  set_user_text(user.lastread_refs[0], "AC1F0F59.F3B");
  bool known = false;
  EXPECT_EQ(variable_text('V', 2, known), "D:\\B3\\AREAB");
  EXPECT_EQ(variable_text('V', 55, known), "Conf C");
  EXPECT_EQ(variable_text('U', 56, known), "AB");
  EXPECT_EQ(variable_text('U', 43, known), "AC1F0F59F3B");  // the first conference's, B has none
  display().last_message_text = "C:\\MSGS\\AC1F0F59.F3B";
  display().last_upload = "C:\\FILES\\A\\NEW.ZIP";
  EXPECT_EQ(variable_text('U', 67, known), "C:\\MSGS\\AC1F0F59.F3B");
  EXPECT_EQ(variable_text('U', 68, known), "C:\\FILES\\A\\NEW.ZIP");
}

}  // namespace
