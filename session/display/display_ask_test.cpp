// The ask commands that need no line: assignments and arithmetic, dates,
// the character table, answer-file names and the slot files.
#include "session/display/display_ask.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/display/display.h"

namespace {

// Runs the ask commands directly on the session and display globals, with no caller line. The
// fixture builds a node and a user in memory and points the node's directories into a temporary
// runtime. The tests then fill STRING and TALLY, run a command and read the same arrays back. That
// state outlives a test, so it is reset on both sides of each one. Node number 3 comes back in the
// expected names of answer and slot files.
class Ask : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};

  void SetUp() override {
    reset_session();
    cfg.NODE = 3;
    set_config_text(cfg.WORK_DIR, tmp / "work");
    set_config_text(cfg.SYSOUT_DIR, tmp.path);
    set_config_text(cfg.SESSION_DIR, tmp.path);
    set_config_text(cfg.USERS_DIR, tmp / "users");
    std::filesystem::create_directories(tmp / "work");
    user.DATEFORMAT = 'U';
    session().node_cfg = &cfg;
    session().online_user = &user;
  }
  // The session holds the addresses of cfg and user, and this runs while both still exist.
  void TearDown() override { reset_session(); }

  // Text longer than STRING_SIZE - 1 is cut and still terminated, so a test cannot write past its
  // entry.
  static void set_string(int n, const std::string& text) { std::snprintf(display().STRING[n], STRING_SIZE, "%s", text.c_str()); }
  static std::string string_of(int n) { return display().STRING[n]; }
  static std::int32_t& tally(int n) { return display().TALLY[n]; }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// GNU date's answer for a fixed command line.
std::string gnu_date(const std::string& args) {
  // The fixed locale and zone keep the answer the same on every machine; in UTC each midnight is a
  // whole multiple of 86400 seconds, which the day count below relies on.
  std::string cmd = "LC_ALL=C TZ=UTC date " + args;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[64] = {};
  std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST_F(Ask, ArithmeticWrapsToThirtyTwoBitsAndNeverTraps) {
  struct Case {
    std::int32_t x;
    char op;
    std::int32_t y, want;
  };
  // Division cuts toward zero and the remainder takes the sign of x, so -7 / 2 is -3 and -7 % 3 is
  // -1; a zero divisor gives 0. Results keep their low 32 bits: INT32_MAX * 2 is 4294967294, read
  // back as -2.
  for (const Case& c : {Case{7, '+', 5, 12}, Case{7, '-', 9, -2}, Case{-6, '*', 7, -42}, Case{7, '/', 2, 3},
                        Case{-7, '/', 2, -3}, Case{7, '%', 3, 1}, Case{-7, '%', 3, -1}, Case{5, '/', 0, 0},
                        Case{5, '%', 0, 0}, Case{12, '^', 10, 6}, Case{12, '|', 3, 15}, Case{12, '&', 10, 8},
                        Case{INT32_MIN, '/', -1, INT32_MIN}, Case{INT32_MIN, '%', -1, 0},
                        Case{INT32_MAX, '+', 1, INT32_MIN}, Case{INT32_MIN, '-', 1, INT32_MAX},
                        Case{65536, '*', 65536, 0}, Case{INT32_MAX, '*', 2, -2}}) {
    std::int32_t got = 99;
    ASSERT_TRUE(tally_operation(c.x, c.op, c.y, got)) << c.op;
    EXPECT_EQ(got, c.want) << c.x << ' ' << c.op << ' ' << c.y;
  }
  // 99 is no result of the operation, so finding it afterwards shows that a refused operator
  // leaves the output alone.
  std::int32_t got = 99;
  EXPECT_FALSE(tally_operation(1, '?', 1, got));
  EXPECT_EQ(got, 99);
}

TEST_F(Ask, AssignmentsAndOperatorsAsWritten) {
  struct Case {
    const char* text;  // after "N4" / "Z4"
    bool number;
    std::int32_t tally;  // TALLY 4 after it
    std::string string;  // STRING 4 after it
  };
  // The values set in the loop make a refused command visible: TALLY 4 stays -1 and STRING 4 stays
  // "old". With N1 = 10 and N2 = 7, "=(N1|N2);" joins binary 1010 and 0111 to 15, and "=(N1&N2);"
  // keeps only the shared bit, 2.
  for (const Case& c : {
           Case{"=(N1+N2);", true, 17, ""},     Case{"=(N1-N2);", true, 3, ""},
           Case{"=(n1*N2);", true, 70, ""},     Case{"=(N1/N3);", true, 0, ""},
           Case{"=(N1%N3);", true, 0, ""},      Case{"=(N1%N2);", true, 3, ""},
           Case{"=(N1+-4);", true, 6, ""},      Case{"=(N1^5);", true, 15, ""},
           Case{"=(N1|N2);", true, 15, ""},     Case{"=(N1&N2);", true, 2, ""},
           Case{"=(N1?N2);", true, -1, ""},     Case{"=(N100+1);", true, -1, ""},
           Case{"=(N1+N100);", true, -1, ""},   Case{"=-25;", true, -25, ""},
           Case{"=Z5;", true, -12, ""},         Case{"=N2;", true, 7, ""},
           Case{"=N100;", true, -1, ""},        Case{"=junk;", true, -1, ""},
           Case{"=\"Hello\";", false, -1, "Hello"},
           Case{"=Z5;", false, -1, "-12abc"},   Case{"=N2;", false, -1, "7"},
           Case{"=(Z6+Z7);", false, -1, "ab cd"},
           Case{"=(\"x\"+Z6);", false, -1, "xab "},
           Case{"=(Z6+\"(y)\");", false, -1, "ab y"},
           Case{"=(Z6-Z7);", false, -1, "old"},
           Case{"=(Z8+Z8);", false, -1, "old"},  // 140 characters: too long
           Case{"=(Z8+Z6);", false, -1, std::string(70, 'q') + "ab "},
           Case{"=U99;", false, -1, ""},  // no such value: an empty text
       }) {
    SCOPED_TRACE(c.text);
    tally(1) = 10;
    tally(2) = 7;
    tally(3) = 0;
    tally(4) = -1;
    set_string(4, "old");
    // Serves both kinds of command: a number takes the leading -12, a string takes the whole text.
    set_string(5, "-12abc");
    set_string(6, "ab ");
    set_string(7, "cd");
    set_string(8, std::string(70, 'q'));
    if (c.number) number_command(4, c.text);
    else string_command(4, c.text);
    // Both targets are checked each time, since a number command must not touch STRING 4, nor a
    // string command TALLY 4.
    EXPECT_EQ(tally(4), c.tally);
    EXPECT_EQ(string_of(4), c.number ? "old" : c.string);
  }
}

// The semicolon is what completes a command. Without it "=5" leaves TALLY 4 at 1, and the quoted
// text is not stored even though its closing quote is there.
TEST_F(Ask, ACommandCutOffByTheEndOfTheFileDoesNotRun) {
  tally(4) = 1;
  number_command(4, "=5");
  string_command(4, "=\"x\"");
  EXPECT_EQ(tally(4), 1);
  EXPECT_EQ(string_of(4), "");
}

TEST_F(Ask, ValuesCapturedIntoAString) {
  cfg.NODE = 3;
  string_command(9, "=O12;");
  EXPECT_EQ(string_of(9), "3");
  // The capture has to be over when the command returns, not just the text stored.
  EXPECT_FALSE(display().capture_mode);
  // The directory is set with a closing backslash and expected without it.
  set_config_text(cfg.WORK_DIR, "C:\\WORK\\");
  string_command(9, "=v88;");
  EXPECT_EQ(string_of(9), "C:\\WORK");
}

TEST_F(Ask, DatesCheckedAndCounted) {
  struct Case {
    const char* typed;
    char format;
    const char* d, *j;
  };
  // In these cases the separator decides how a date is read and the format how it is written:
  // "2/3/1996" is 3 February even under 'E', which shows it as 03.02.1996. A date that does not
  // exist becomes 1 January 1980 for 'D' but 0 for 'j'.
  for (const Case& c : {Case{"2/3/1996", 'U', "02/03/1996", "35098"}, Case{"2/3/1996", 'E', "03.02.1996", "35098"},
                        Case{"3.2.1996", 'e', "03.02.1996", "35098"}, Case{"02/30/1996", 'U', "01/01/1980", "0"},
                        Case{"junk", 'E', "01.01.1980", "0"}}) {
    SCOPED_TRACE(c.typed);
    user.DATEFORMAT = c.format;
    set_string(1, c.typed);
    variable_command('D', 1);
    EXPECT_EQ(string_of(1), c.d);
    // Typed again because 'D' has replaced the string with its own result.
    set_string(1, c.typed);
    variable_command('j', 1);
    EXPECT_EQ(string_of(1), c.j);
  }
}

// The day count runs from 01/01/1900 as day 1 and, like the rest of the
// system's calendar, takes 1900 as a leap year: from March 1900 to
// February 2100 it is GNU date's count of days plus 2.
TEST_F(Ask, DayCountsAgreeWithGnuDate) {
  // Stops here when date does not know -d, since std::stoll would throw on the empty answer.
  ASSERT_FALSE(gnu_date("-d 2000-01-01 +%s").empty()) << "GNU date is needed";
  const std::int64_t base = std::stoll(gnu_date("-d 1900-01-01 +%s"));
  for (const char* iso : {"1900-03-01", "1969-12-31", "1980-01-01", "1996-02-29", "1999-12-31", "2000-02-29",
                          "2000-03-01", "2024-12-31", "2026-12-22", "2099-12-31"}) {
    SCOPED_TRACE(iso);
    std::string us = gnu_date(std::string("-d ") + iso + " +%m/%d/%Y");
    // For 1900-03-01 GNU date counts 59 days from 1 January. Adding 1 makes that January day
    // number 1, and adding 1 more covers the 29 February 1900 of this calendar, giving 61.
    std::int64_t days = (std::stoll(gnu_date(std::string("-d ") + iso + " +%s")) - base) / 86400 + 2;
    user.DATEFORMAT = 'U';
    set_string(2, us);
    variable_command('J', 2);
    EXPECT_EQ(string_of(2), std::to_string(days));
    // STRING 2 now holds the count, so 'Y' has to lead back to the date the loop began with.
    variable_command('Y', 2);
    EXPECT_EQ(string_of(2), us);
    user.DATEFORMAT = 'E';
    set_string(2, std::to_string(days));
    variable_command('Y', 2);
    EXPECT_EQ(string_of(2), gnu_date(std::string("-d ") + iso + " +%d.%m.%Y"));
  }
  user.DATEFORMAT = 'U';
  // An empty text, a text without a leading number, a negative count and one too large for 32
  // signed bits all fall back to day 1.
  for (const char* bad : {"", "x12", "-5", "3000000000"}) {
    set_string(2, bad);
    variable_command('Y', 2);
    EXPECT_EQ(string_of(2), "01/01/1900") << bad;
  }
}

TEST_F(Ask, TheCharacterTable) {
  struct Case {
    const char* line;
    bool maps;
    int from, to;
  };
  // Blanks within a number are skipped, so " 1 2 3 = 4 5" maps 123 to 45. Both codes must lie in 0
  // to 255, and a line that does not fit the form maps nothing.
  for (const Case& c : {Case{"97=65", true, 97, 65}, Case{" 1 2 3 = 4 5\r\n", true, 123, 45},
                        Case{"0=1", true, 0, 1}, Case{"255=0", true, 255, 0}, Case{"256=1", false, 0, 0},
                        Case{"1=256", false, 0, 0}, Case{"a=1", false, 0, 0}, Case{"97", false, 0, 0},
                        Case{"", false, 0, 0}, Case{"; 97=65", false, 0, 0}}) {
    int from = -1, to = -1;
    EXPECT_EQ(xcmd_line(c.line, from, to), c.maps) << c.line;
    if (c.maps) {
      EXPECT_EQ(from, c.from) << c.line;
      EXPECT_EQ(to, c.to) << c.line;
    }
  }

  char s[STRING_SIZE] = "abc";
  EXPECT_TRUE(load_xcmd_sub());  // no xcmd.sub: nothing changes
  translate_string(s);
  EXPECT_STREQ(s, "abc");
  EXPECT_FALSE(load_xcmd_sub());  // once a session

  // Forgets that the table was already read; without this the new file would be ignored.
  reset_display_ask();
  // The last line has no line end and must still count, which the change of 'd' to 'e' proves.
  std::ofstream(tmp / "xcmd.sub") << "97 = 65\r\n98=0\r\nnonsense\r\n100=101";
  EXPECT_TRUE(load_xcmd_sub());
  std::memset(s, 0, sizeof s);
  std::strcpy(s, "abcd");
  // 97 maps to 65, so this 'a' would turn into 'A' if the translation ran past the end of the
  // text.
  s[5] = 'a';  // behind the terminator: left alone
  translate_string(s);
  EXPECT_STREQ(s, "Abce");  // 98=0 maps nothing
  EXPECT_EQ(s[5], 'a');
}

TEST_F(Ask, AnswerFileNames) {
  struct Case {
    std::string shown;
    bool message;
    std::string want;
  };
  // Either slash ends the directory part, and only the last dot of the name starts the extension:
  // my.poll.scr gives my.poll, and the dot in tarn.d does not count. A message keeps its whole
  // name and goes to the users directory instead.
  for (const Case& c : {Case{"C:\\TARN\\MENU\\QUEST.bbs", false, tmp.path + "\\QUEST.r03"},
                        Case{"/srv/tarn.d/menu/poll", false, tmp.path + "\\poll.r03"},
                        Case{"/srv/tarn.d/menu/my.poll.scr", false, tmp.path + "\\my.poll.r03"},
                        Case{"C:\\MSG\\00001234.000", true, tmp / "users" + "\\00001234.000"}}) {
    display().display_name = c.shown;
    display().message_mode = c.message;
    EXPECT_EQ(answer_file_name(), c.want) << c.shown;
  }
}

TEST_F(Ask, SlotFilesKeepEveryVariable) {
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    // Odd entries fill all 129 characters and even ones only 3, so both a full and a short text
    // have to survive the round trip.
    set_string(i, std::string(i % 2 ? 129 : 3, char('a' + i % 26)));
    tally(i) = i * -1000;
  }
  std::string path = tmp / "work/@var7.c03";
  std::ofstream(path) << "old";
  EXPECT_EQ(save_var_slot(7, 'W'), 0);
  // Each variable takes 129 bytes of text and 4 of tally, 133 together, and 100 of them make
  // 13300. The three bytes of the earlier file must be gone.
  EXPECT_EQ(std::filesystem::file_size(path), 13300u);
  std::string bytes = read_file(path);
  EXPECT_EQ(bytes.substr(133, 129), std::string(129, 'b'));
  std::int32_t t1 = 0;
  // Copied rather than read through a pointer, as offset 262 is not a multiple of 4.
  std::memcpy(&t1, bytes.data() + 133 + 129, 4);
  EXPECT_EQ(t1, -1000);

  // A full copy taken before the variables are cleared, to compare with what the slot brings back.
  display_state saved = display();
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    set_string(i, "");
    tally(i) = 0;
  }
  EXPECT_EQ(save_var_slot(8, 'R'), 0);  // not written in this session: nothing read
  EXPECT_EQ(tally(1), 0);
  // Reading an unused slot still leaves a file behind.
  EXPECT_TRUE(std::filesystem::exists(tmp / "work/@var8.c03"));
  EXPECT_EQ(save_var_slot(7, 'R'), 0);
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    EXPECT_EQ(string_of(i), std::string(saved.STRING[i])) << i;
    EXPECT_EQ(tally(i), saved.TALLY[i]) << i;
  }

  reset_display_ask();  // a new session: the slot file stays, but is not read
  set_string(3, "kept");
  EXPECT_EQ(save_var_slot(7, 'R'), 0);
  EXPECT_EQ(string_of(3), "kept");
  set_config_text(cfg.WORK_DIR, tmp / "missing/dir");
  EXPECT_NE(save_var_slot(7, 'W'), 0);
}

TEST_F(Ask, TheAnswerHeaderOfAMessageNamesOnlyWhereTheCallerIsFrom) {
  set_user_text(user.FIRSTNAME, "ADA");
  set_user_text(user.LASTNAME, "LOVELACE");
  set_user_text(user.MIDDLENAME, "B");
  set_user_text(user.CITY, "LONDON");
  set_user_text(user.STATE, "MIDDX");
  set_user_text(user.COUNTRY, "UK");
  // Filled in so that the search for it at the end means something.
  set_user_text(user.STREET1, "12 ST JAMES SQUARE");
  // Above 65535, so an id cut to 16 bits would show up as 4464.
  cfg.CALLER_ID = 70000;
  display().message_mode = true;
  std::string h = answer_header();
  // Only the start and the end are compared, because the time logged between them changes from run
  // to run.
  EXPECT_TRUE(h.starts_with(std::string(60, '-') + "\r\n**** USER: ADA B LOVELACE\r\n****** ID: \"/70000\"   AGE: 0\r\n"
                            "*** FROM:  LONDON, MIDDX - UK\r\n* * * ANSWERS LOGGED AT "))
      << h;
  EXPECT_TRUE(h.ends_with("\r\n\r\n")) << h;
  EXPECT_EQ(h.find("ST JAMES"), std::string::npos);
}
