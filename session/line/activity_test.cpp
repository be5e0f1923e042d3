/*
 * These tests drive the activity log through its public calls and check three results: the bytes
 * in the log file, the three status lines in the node configuration, and the printer's output. The
 * fixture builds a complete serial session in a temporary directory, so a test changes the few
 * fields it is about, calls open_activity and then logs. The configuration, the user record and
 * the handles are reached through the global session, which is why the fixture resets it both
 * before and after a test.
 */
#include "session/line/activity.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/file_layer.h"
#include "platform/file.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"

namespace {

// cfg and user live in the fixture, and the session holds plain pointers to them. They have to
// outlive whatever the test does through the session.
class ActivityLog : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};

  // reset_session comes first because it would clear the pointers set further down. A test may
  // still change cfg or user afterwards, as long as it does so before the call that reads the
  // field.
  void SetUp() override {
    reset_session();
    set_config_text(cfg.TARN_VERSION, TARN_VERSION_TEXT);
    cfg.NODE = 3;
    set_config_text(cfg.SYSOUT_DIR, tmp.path);
    set_config_text(cfg.MSG_DIR, "C:\\BBS\\MSGS");
    set_config_text(cfg.PRINTER, "NUL");
    cfg.LOG_TIME = 1;
    cfg.LOG_MSGS = 'y';
    cfg.CONNECT_BAUD = 2400;
    cfg.SESSION_STATE = SESSION_SERIAL;
    // CALLER_ID carries the full number and ID just its low byte: 300 - 256 = 44. The status line
    // test expects /300, so it notices if the short field is shown instead.
    user.ID = 44;  // the low bits of 300
    cfg.CALLER_ID = 300;
    set_user_text(user.FIRSTNAME, "ADA");
    set_user_text(user.LASTNAME, "LOVELACE");
    set_user_text(user.CITY, "LONDON");
    set_user_text(user.STATE, "");
    set_user_text(user.COUNTRY, "UK");
    set_user_text(user.FIRSTCALL, "12/25/1995");
    set_user_text(user.DOB, "");
    user.LEVEL = 10;
    user.PERIODTYPE = 'D';
    user.DATEFORMAT = 'E';
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().node_number = 3;
    session().line_type = LINE_SERIAL;
    wire_file_layer_hooks();
  }
  void TearDown() override { reset_session(); }

  std::string log_text() { return file_text(tmp / "activity.3"); }

  // The open denies nothing to others, so the log can be read while the session still has it open.
  // A file that can't be opened reads as empty text, and at most 65536 bytes are returned.
  static std::string file_text(const std::string& path) {
    platform::File f;
    if (platform::os_open(path, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                          platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE,
                          f) != platform::NO_ERROR)
      return "";
    std::string text(65536, '\0');
    std::size_t n = 0;
    (void)platform::os_read(f.fd(), text.data(), text.size(), n);
    text.resize(n);
    return text;
  }

  std::string status(int i) { return std::string(config_text(cfg.STATUS_LINE[i])); }
};

const std::string DASHES(60, '-');

// Splits at CR LF and checks that the text ends with one. For "a\r\nb\r\n" the position moves from
// 0 to 3 to 6, which is the size; a tail without CR LF leaves it short and fails the test.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0, end;
  while ((end = text.find("\r\n", at)) != std::string::npos) {
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, text.size()) << "a line without CR LF";
  return out;
}

// The date line puts a dot before the seconds, unlike the colons in the time before an event.
bool is_date_line(const std::string& s) {
  return std::regex_match(s, std::regex("[A-Z][a-z]+day \\d{1,2} [A-Z][a-z]+ \\d{4} - \\d\\d:\\d\\d\\.\\d\\d"));
}
// The time and its blank take nine characters. A shorter line fails the pattern first, so
// substr(9) isn't reached with a position past the end.
bool is_timed(const std::string& s, const std::string& text) {
  return std::regex_match(s.substr(0, 9), std::regex("\\d\\d:\\d\\d:\\d\\d ")) && s.substr(9) == text;
}

// Four lines for two events show that the header of dashes and date is written once, ahead of the
// first event.
TEST_F(ActivityLog, FirstEventFollowsTheHeaderAndCarriesTheTime) {
  open_activity();
  log_activity("Logged on");
  log_activity("Second");
  std::vector<std::string> l = lines_of(log_text());
  ASSERT_EQ(l.size(), 4u) << log_text();
  EXPECT_EQ(l[0], DASHES);
  EXPECT_TRUE(is_date_line(l[1])) << l[1];
  EXPECT_TRUE(is_timed(l[2], "Logged on")) << l[2];
  EXPECT_TRUE(is_timed(l[3], "Second")) << l[3];
}

// With LOG_TIME at 0 the event stands without a time, so the last line can be compared whole.
TEST_F(ActivityLog, LocalLogonHeaderNamesTheNodeBetweenStarredLines) {
  session().line_type = LINE_CONSOLE;
  cfg.LOG_TIME = 0;
  open_activity();
  log_activity("Event");
  std::vector<std::string> l = lines_of(log_text());
  ASSERT_EQ(l.size(), 6u) << log_text();
  const std::string stars = "*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*";
  EXPECT_EQ(l[0], DASHES);
  EXPECT_EQ(l[1], stars);
  EXPECT_EQ(l[2], "*-*-*- LOCAL LOGON USING NODE3 CONFIGURATION -*-*-*");
  EXPECT_EQ(l[3], stars);
  EXPECT_TRUE(is_date_line(l[4])) << l[4];
  EXPECT_EQ(l[5], "Event");
}

// The event has 100 characters: the log keeps them all, while the third status line is cut to 76.
TEST_F(ActivityLog, StatusLinesShowTheCallerAndTheLastEvent) {
  cfg.LOG_TIME = 0;
  set_user_text(user.STREET1, "Analytical Engines Ltd");
  session().call_minutes_used = 4;
  session().call_minutes_left = 56;
  open_activity();
  std::string event(100, 'e');
  log_activity(event);
  EXPECT_NE(log_text().find(event + "\r\n"), std::string::npos);
  EXPECT_EQ(status(2), event.substr(0, 76));
  // The empty STATE still leaves its separating blank, hence two blanks between LONDON and UK.
  EXPECT_EQ(status(0), "/300 - ADA LOVELACE - LONDON  UK [Analytical Engines Ltd]");
  // DATEFORMAT 'E' turns the stored 12/25/1995 into 25.12.1995, and the empty DOB gives age 0.
  EXPECT_EQ(status(1), "LVL:10, AGE:0, BAUD:2400, FIRST:25.12.1995, TYPE:D, MIN=4/56");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cfg.STATUS_NEW[i], 1);

  // Blanks are logged but leave the third line as it was.
  cfg.STATUS_NEW[2] = 0;
  log_activity("     ");
  EXPECT_NE(log_text().find("     \r\n"), std::string::npos);
  EXPECT_EQ(status(2), event.substr(0, 76));
  EXPECT_EQ(cfg.STATUS_NEW[2], 0);

  // An ended session's caller lines stay as they were.
  cfg.SESSION_STATE = SESSION_END_NOW;
  cfg.STATUS_NEW[0] = 0;
  log_activity("later");
  EXPECT_EQ(cfg.STATUS_NEW[0], 0);
}

// Covers both directions: logged text loses its leading 0xFF, and a posted request keeps it in the
// status line but stays out of the file.
TEST_F(ActivityLog, NoLoggedTextBecomesARequestToTheSupervisor) {
  cfg.LOG_TIME = 0;
  open_activity();
  log_activity("\xFF#3*NODE 1 OFF");
  EXPECT_EQ(status(2), "#3*NODE 1 OFF");
  EXPECT_NE(log_text().find("\r\n#3*NODE 1 OFF\r\n"), std::string::npos);

  // Only the remote console's own call posts one, and never into the log.
  post_remote_request("?");
  EXPECT_EQ(status(2), "\xFF#3?");
  EXPECT_EQ(cfg.STATUS_NEW[2], 1);
  EXPECT_EQ(log_text().find('\xFF'), std::string::npos);

  // Until the supervisor has taken it, logging goes on without it.
  log_activity("Meanwhile");
  EXPECT_EQ(status(2), "\xFF#3?");
  EXPECT_NE(log_text().find("Meanwhile"), std::string::npos);
  // A zero first byte empties the line, which is how the test plays the supervisor's part. The
  // next event may then use the line again.
  cfg.STATUS_LINE[2][0] = 0;  // taken
  log_activity("After");
  EXPECT_EQ(status(2), "After");
}

// The first event names a path under MSG_DIR and is left out; the second shows that logging itself
// goes on. LOG_TIME is still 1 here, so nine characters are skipped before the compare.
TEST_F(ActivityLog, MessageTextNamesStayOutOfTheLogWhenLogMsgsIsN) {
  cfg.LOG_MSGS = 'n';
  session().cur_msgbase = 0;
  open_activity();
  log_activity("Read C:\\BBS\\MSGS\\00000012.001");
  log_activity("Other");
  EXPECT_EQ(log_text().find("00000012"), std::string::npos);
  EXPECT_NE(log_text().find("Other"), std::string::npos);
  EXPECT_EQ(status(2).substr(9), "Other");
}

// Not even the header appears, so the file is still empty after the pause.
TEST_F(ActivityLog, PausedLogWritesNothing) {
  open_activity();
  session().log_paused = true;
  log_activity("hidden");
  session().log_paused = false;
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(status(2), "");
}

TEST_F(ActivityLog, PrinterEchoesTheLogWhilePrintOn) {
  // The device name field holds 20 characters: a name in the current directory.
  ASSERT_EQ(platform::os_chdir(tmp.path), platform::NO_ERROR);
  std::string printer = "LPT9";
  {
    platform::File f;
    ASSERT_EQ(platform::os_open(printer, platform::OPEN_ACTION_CREATE_IF_NEW,
                                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE, f),
              platform::NO_ERROR);
  }
  set_config_text(cfg.PRINTER, printer);
  cfg.PRINT_ON = 1;
  cfg.LOG_TIME = 0;
  open_activity();
  log_activity("printed");
  std::string paper = file_text(printer);
  // rfind with position 0 tests for a prefix. The greeting has no line end of its own, so the
  // first header line follows it directly.
  EXPECT_EQ(paper.rfind("* * * NODE03 * * *" + DASHES + "\r\n", 0), 0u) << paper;
  EXPECT_NE(paper.find("printed\r\n"), std::string::npos);
}

// On Linux /dev/full can be opened but fails writes for lack of space, which lets the test reach
// the write errors without filling a disk.
TEST_F(ActivityLog, FailingPrinterIsDroppedAndFailingLogClosed) {
  set_config_text(cfg.PRINTER, "/dev/full");
  cfg.PRINT_ON = 1;
  open_activity();
  EXPECT_EQ(session().printer_handle.load(), platform::NO_HANDLE) << "the greeting already failed";
  EXPECT_EQ(cfg.PRINT_ON, 0);

  int full = platform::NO_HANDLE;
  ASSERT_EQ(open_file("/dev/full", full, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                      platform::OPEN_ACCESS_WRITEONLY | platform::OPEN_SHARE_DENYNONE),
            platform::NO_ERROR);
  // The exchange gives the session the failing handle and returns the real log's, which is closed
  // here. From then on the session owns the failing one and closes it after the first failed
  // write.
  handle_close(session().log_handle.exchange(full));
  log_activity("lost");
  EXPECT_EQ(session().log_handle.load(), platform::NO_HANDLE);
  log_activity("after");  // no log, no status lines: nothing more happens
  EXPECT_EQ(status(2), "");
}

}  // namespace
