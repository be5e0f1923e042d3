// The ANSI check of a caller's text at the local console with the real
// scanner: a key re-map locks the caller out and leaves the sysop a
// notice from the system in base 0; a folder whose name holds "/r" is no
// option to the scanner; a listed extension is not scanned; a scanner that
// cannot run refuses the text.
#include "session/files/ansi_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/field_text.h"
#include "common/msg_rec.h"
#include "platform/test_support.h"
#include "session/files/file_seams.h"
#include "session/files/files.h"
#include "session/messages/console_fixture.h"
#include "session/messages/messages.h"
#include "session/sysop/notices.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t HERE = 4711;

class AnsiCheck : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_files();
    reset_messages();
    cfg.PARENT_SERNUM = HERE;
    cfg.PRIVMSG_AREA = 'p';
    cfg.CALLER_ID = 7;
    set_field_text(user.FIRSTNAME, "EVE");
    set_field_text(user.LASTNAME, "HACKER");
    set_config_text(cfg.PROGRAM_DIR, fs::path(platform::testing::program_path("ansiscan")).parent_path().string());
    go_online();
    open_msgbase({"main/P", "files/rje"});
    file_seams().notice_locked_out = notice_locked_out;
  }
  void TearDown() override {
    reset_session();
    reset_files();
    reset_messages();
  }
  std::string text(const std::string& rel, const std::string& body) {
    std::ofstream(tmp / rel, std::ios::binary) << body;
    return tmp / rel;
  }
  std::vector<msg_rec> notices() {
    std::vector<msg_rec> all;
    for (std::uint32_t i = 0; i < bases().msgdb.count(); ++i) {
      msg_rec m{};
      if (bases().msgdb.read(i, m) == 0) all.push_back(m);
    }
    return all;
  }
};

const std::string REMAP = "\x1b[65;66p";

TEST_F(AnsiCheck, AKeyReMapLocksTheCallerOutAndTellsTheSysop) {
  for (const char* rel : {"files/rje/T.ANS", "main/P/msg.txt"}) {
    user.LOCKED_OUT = 0;
    const std::string path = text(rel, "hello " + REMAP + " there");
    EXPECT_EQ(ansi_check_upload(path), ANSI_HARMFUL) << rel;
    EXPECT_EQ(+user.LOCKED_OUT, 1) << rel;
  }
  EXPECT_NE(screen().find("WARNING!! Harmful ANSI Escape Sequence Detected - You are being Locked Out!!"),
            std::string::npos)
      << screen();
  std::vector<msg_rec> n = notices();
  ASSERT_EQ(n.size(), 2u);
  const msg_rec& m = n[0];
  EXPECT_EQ(+m.TO, 0);
  EXPECT_EQ(+m.FROM, -1);
  EXPECT_EQ(+m.PRIVATE, 1);
  EXPECT_EQ(+m.CONF, 'P');
  EXPECT_EQ(+m.FROM_PSERNUM, HERE);
  EXPECT_STREQ(m.SUBJECT, "User /7 Locked Out!");
  EXPECT_STREQ(m.FROM_USERNAME, "Vorlan BBS - System 4711");
  std::ifstream f(tmp / ("main/P/" + std::string(field_text(m.FILENAME))), std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(body, "User \"/7\" (EVE HACKER)\r\nHas been Locked Out of the System!\r\nHarmful ANSI Escape sequences in \"" +
                      tmp / "files/rje/T.ANS" + "\"\r\n");
  // The sysop himself is told but not locked out.
  cfg.CALLER_ID = 0;
  user.LOCKED_OUT = 0;
  EXPECT_EQ(ansi_check_upload(text("x.ans", REMAP)), ANSI_HARMFUL);
  EXPECT_EQ(+user.LOCKED_OUT, 0);
}

TEST_F(AnsiCheck, CleanListedAndUncheckable) {
  EXPECT_EQ(ansi_check_upload(text("clean.txt", "\x1b[1;31mred\x1b[0m")), ANSI_CLEAN);
  EXPECT_EQ(+user.LOCKED_OUT, 0);
  // noanschk.lst names extensions that are not scanned: the file's own.
  std::ofstream(tmp / "data/noanschk.lst") << "; pictures\r\n .GIF\r\nzip\x1a";
  EXPECT_EQ(ansi_check_upload(text("pic.gif", REMAP)), ANSI_CLEAN);
  EXPECT_EQ(ansi_check_upload(text("a.zip", REMAP)), ANSI_CLEAN);
  fs::create_directories(fs::path(tmp.path) / "dir.gif");
  EXPECT_EQ(ansi_check_upload(text("dir.gif/remap", REMAP)), ANSI_HARMFUL) << "a folder's extension is not the file's";
  user.LOCKED_OUT = 0;
  // A scanner that cannot run, or exits with its usage screen's code,
  // refuses the text without locking anybody out.
  for (const char* body : {"#!/bin/sh\nexit 1\n", "#!/bin/sh\nexit 2\n"}) {
    fs::create_directories(fs::path(tmp.path) / "bin");
    std::ofstream(tmp / "bin/ansiscan") << body;
    fs::permissions(tmp / "bin/ansiscan", fs::perms::owner_all);
    set_config_text(cfg.PROGRAM_DIR, tmp / "bin");
    EXPECT_EQ(ansi_check_upload(text("m.txt", REMAP)), ANSI_UNCHECKED) << body;
  }
  set_config_text(cfg.PROGRAM_DIR, tmp / "nowhere");
  EXPECT_EQ(ansi_check_upload(text("m.txt", REMAP)), ANSI_UNCHECKED);
  EXPECT_EQ(+user.LOCKED_OUT, 0);
  EXPECT_EQ(notices().size(), 1u) << "only a found re-map tells the sysop";
}

TEST_F(AnsiCheck, TheScannerGetsThePathAsItsOwnArgument) {
  fs::create_directories(fs::path(tmp.path) / "odd dir" / "bin");
  const std::string path = text("odd dir/a b;$(touch gotcha)'\".txt", "x");
  std::ofstream(tmp / "odd dir/bin/ansiscan") << "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > \""
                                               << tmp / "args" << "\"\nexit 0\n";
  fs::permissions(tmp / "odd dir/bin/ansiscan", fs::perms::owner_all);
  set_config_text(cfg.PROGRAM_DIR, tmp / "odd dir/bin");
  EXPECT_EQ(ansi_check_upload(path), ANSI_CLEAN);
  std::ifstream f(tmp / "args");
  std::string args((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(args, "2|" + path + "|/r");
  EXPECT_FALSE(fs::exists(tmp / "odd dir/gotcha"));
  EXPECT_FALSE(fs::exists("gotcha"));
}

}  // namespace
