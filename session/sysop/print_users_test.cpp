// The user printout: into a file of SYSOUT_DIR only, one field a line,
// the password masked, a record a page; and the record-line printer's
// two forms.
#include "session/sysop/print_users.h"

#include <gtest/gtest.h>

#include "common/file_layer.h"
#include "common/password.h"
#include "session/sysop/record_line.h"
#include "session/sysop/sysop_fixture.h"

using namespace sysop_testing;

namespace {

class UserPrintout : public SysopConsole {};

// Matches may overlap, as the search resumes one character past each hit: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// add_users(2) writes records 0 to 2, so the printout holds three users and two page breaks
// between them.
TEST_F(UserPrintout, ThreeUsersGoToAFileOfSysoutOneFieldALine) {
  add_users(2);
  user_rec u = read(1);
  // A real password is stored first, so that the searches for it further down could find it if the
  // mask failed.
  ASSERT_TRUE(store_pw(u.PASSWORD, "secret"));
  ASSERT_EQ(users.write(1, u), 0);
  // The typist must run before print_userdb, which blocks on its questions, and is joined before
  // the file is examined.
  std::thread keys = typist({{"File/Device (blank quits) =>", "users.prn\r"},
                             {"or enter level) =>", "0\r"},
                             {"(R,A) =>", "r\r"}});
  print_userdb();
  keys.join();
  const std::string out = slurp(tmp / "logs/users.prn");
  EXPECT_TRUE(out.starts_with("\f")) << out.substr(0, 200);
  EXPECT_NE(out.find("User Database Printed on "), std::string::npos);
  EXPECT_NE(out.find("-------------------------------------------------\r\n\r\n"), std::string::npos);
  // The first record's rule follows the heading without a form feed, so three records give two
  // matches.
  EXPECT_EQ(count_of(out, "\f-------------------------------------------------\r\n"), 2u) << "a page a record but the first";
  EXPECT_EQ(count_of(out, "\r\nPASSWORD=********\r\n"), 3u);
  EXPECT_NE(out.find("\r\nLASTNAME=LAST1\r\nFIRSTNAME=U1\r\nMIDDLENAME=\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nID=/2\r\nSTREET1=\r\nTYPE=U\r\nREUSE=N\r\n"), std::string::npos) << out;
  // Both spellings are searched, so a password folded to capitals would be noticed too.
  EXPECT_EQ(out.find("secret"), std::string::npos);
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
  // Mode 0 sends later record lines to the screen again.
  EXPECT_EQ(printout().mode, 0);
}

TEST_F(UserPrintout, CtrlXStopsThePrintoutAfterTheRecordItCameIn) {
  add_users(20);
  // The stop key is pushed together with the last answer, so it is already waiting while the first
  // of the 21 records prints. That record is finished and the other 20 are left out.
  std::thread keys = typist({{"File/Device (blank quits) =>", "users.prn\r"},
                             {"or enter level) =>", "0\r"},
                             {"(R,A) =>", "r\r\x18"}});
  print_userdb();
  keys.join();
  const std::string out = slurp(tmp / "logs/users.prn");
  EXPECT_EQ(count_of(out, "\r\nPASSWORD=********\r\n"), 1u);
  EXPECT_TRUE(on_screen("* * * STOPPED * * *"));
  // The printout has to switch stop checking off again even when it was stopped early.
  EXPECT_FALSE(session().stop_checking.load());
}

TEST_F(UserPrintout, APathIsRefusedAndNothingIsWritten) {
  add_users(0);
  // The name typed below leads from the logs directory to the user database itself, so its bytes
  // are kept for comparison.
  const std::string before = slurp(tmp / "data/user.dat");
  std::thread keys = typist({{"File/Device (blank quits) =>", "../data/user.dat\r"}});
  print_userdb();
  keys.join();
  EXPECT_TRUE(on_screen("Error opening \"../data/user.dat\""));
  EXPECT_EQ(slurp(tmp / "data/user.dat"), before);
  EXPECT_EQ(printout().mode, 0);
}

TEST_F(UserPrintout, OnlyAPlainFileNameIsATarget) {
  // Parent and absolute paths, the two dot names, a drive, a backslash and an empty name must each
  // give an empty target.
  for (const char* refused : {"../bbs/user.dat", "/etc/passwd", "..", ".", "C:USER.DAT", "sub\\user.dat", ""})
    EXPECT_EQ(sysout_target(refused), "") << refused;
  EXPECT_EQ(sysout_target("users.prn"), tmp / "logs" + "\\users.prn");
}

TEST_F(UserPrintout, LabelsTakeSixLinesEachAndTheLevelSelects) {
  add_users(2);
  user_rec u = read(2);
  // Records 0 and 1 stay at level 10, so the answer 50 selects this one alone.
  u.LEVEL = 50;
  set_user_text(u.STREET2, "1 Main St");
  set_user_text(u.CITY, "Oldtown");
  set_user_text(u.STATE, "ST");
  set_user_text(u.ZIP, "12345");
  ASSERT_EQ(users.write(2, u), 0);
  std::thread keys = typist({{"File/Device (blank quits) =>", "labels.prn\r"},
                             {"or enter level) =>", "50\r"},
                             {"(R,A) =>", "a\r"},
                             {"(P,A) =>", "p\r"}});
  print_userdb();
  keys.join();
  const std::string out = slurp(tmp / "logs/labels.prn");
  const std::size_t at = out.find("   U2 LAST2\r\n");
  ASSERT_NE(at, std::string::npos) << out;
  // Name, street and town fill three lines and indented blank ones make up six. The substring runs
  // to the end of the file, so nothing may follow the label.
  EXPECT_EQ(out.substr(at), "   U2 LAST2\r\n   1 Main St\r\n   Oldtown, ST 12345\r\n   \r\n   \r\n   \r\n");
  EXPECT_EQ(out.find("U1"), std::string::npos);
}

TEST_F(UserPrintout, RecordLinesInTheFileSplitAtEachSeparator) {
  const std::string path = tmp / "logs/lines.prn";
  int h = platform::NO_HANDLE;
  ASSERT_EQ(open_file(path, h, platform::OPEN_ACTION_CREATE_IF_NEW | platform::OPEN_ACTION_REPLACE_IF_EXISTS,
                      platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE),
            0);
  printout() = {1, h};
  // One blank after a separator is dropped, so the two before D leave one.
  print_record_line("A=1\376 B=2\375 C=3\376  D=4");
  // 140 characters are cut to 133 before the line end is added.
  print_record_line(std::string(140, 'x'));
  printout() = {};
  (void)close_file(h);
  EXPECT_EQ(slurp(path), "A=1\r\nB=2\r\nC=3\r\n D=4\r\n" + std::string(133, 'x') + "\r\n");
}

TEST_F(UserPrintout, RecordLinesOnTheScreenShowCommas) {
  clear_screen();
  // The line opens with a separator, which must show no comma.
  print_record_line("\375DIALCMD1=5\375 DIALCMD2=6\376 X=7");
  EXPECT_TRUE(on_screen("DIALCMD1=5, DIALCMD2=6, X=7")) << screen();
}

TEST_F(UserPrintout, ACallersTextInARecordLineOnlyDraws) {
  const std::string line = "FIRSTNAME=" + HOSTILE_TEXT + "\376 LASTNAME=" + HOSTILE_TEXT;
  expect_drawn_only(sent_by(tmp / "logs/sent", [&] { print_record_line(line); }));
  const std::string path = tmp / "logs/users.prn";
  (void)sent_by(path, [&] {
    // The printout borrows the handle sent_by has opened on the same path, and lets go of it
    // before sent_by closes it.
    printout() = {1, session().hardcopy_handle.load()};
    print_record_line(line);
    printout() = {};
  });
  expect_drawn_only(slurp(path));
}

}  // namespace
