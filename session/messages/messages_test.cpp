// The message helpers and the conference choice at the local console: the
// keys come from the console's keyboard queue, the output lands on its
// screen.
#include "session/messages/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_layer.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/scramble.h"
#include "common/vln_scramble.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"
#include "session/messages/console_fixture.h"
#include "session/messages/msg_menu.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t HERE = 31415;

class Messages : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_messages();
    reset_msg_menu();
    cfg.PARENT_SERNUM = HERE;
    cfg.SYSOP_LVL = 100;
    cfg.COMMENT_AREA = 'C';
    set_config_text(cfg.USERS_DIR, tmp / "users");
    set_config_text(cfg.PRINTER, "NUL");
    user.LEVEL = 20;
    user.LINES_PAGE = 40;
    go_online();
    clear_screen();
    open_msgbase({"main/A", "main/B", "base3/A", "users"});
    bases().msgbase_name = "MAIN";
  }
  void TearDown() override {
    reset_session();
    reset_messages();
    reset_msg_menu();
  }

  std::uint32_t add(msg_rec m) {
    m.RECNUM = MSG_RECNUM_NEW;
    std::uint32_t n = 0;
    EXPECT_EQ(bases().msgdb.append(m, n), 0);
    return n;
  }
  msg_rec at(std::uint32_t n) {
    msg_rec m{};
    EXPECT_EQ(bases().msgdb.read(n, m), 0);
    return m;
  }
  void readable(const std::string& letters) {
    bases().read_confs = letters;
    for (char c : letters) bases().conf_names[c - 'A'] = std::string("Conference ") + c;
  }
};

TEST_F(Messages, ARefForEveryMessageButAFileDescription) {
  messages().cur_msg.CONF = 'B';
  std::string first = make_refnum('b');
  ASSERT_EQ(first.size(), 12u);
  EXPECT_EQ(first[0], 'B');
  EXPECT_EQ(first[8], '.');
  EXPECT_EQ(messages().refnum, first);
  // A file description is named by its file, whatever file base is current.
  session().cur_filebase = 4;
  messages().writing_file_description = true;
  messages().cur_msg.MSGBASE = 0;
  messages().cur_msg.FROM_PSERNUM = HERE;
  messages().cur_msg.FROM_MSGBASE = 9;
  set_field_text(messages().cur_msg.FILENAME, "tarn.zip");
  EXPECT_EQ(make_refnum('F'), "TARN.ZIP");
  EXPECT_EQ(std::string(field_text(messages().cur_msg.FROM_FILENAME)), "TARN.ZIP");
  EXPECT_EQ(+messages().cur_msg.FROM_MSGBASE, 0);
  // The conference of file descriptions gets a REF# for any other message.
  messages().writing_file_description = false;
  session().cur_filebase = 0;
  cfg.FILEDES_AREA = 'F';
  EXPECT_EQ(make_refnum('F')[0], 'F');
  EXPECT_NE(make_refnum('F'), "TARN.ZIP");
}

TEST_F(Messages, MarkersComparePerConferenceInBaseZeroAndWithTheLastCallElsewhere) {
  set_field_text(user.lastread_refs[1], "B30E2E22.100");
  set_field_text(user.LASTCALL, "03/14/2026");
  set_field_text(user.TIMELAST, "09:05");
  msg_rec& m = messages().cur_msg;
  m.CONF = 'b';
  set_field_text(m.FILENAME, "B30E2E22.100");
  EXPECT_EQ(newer_than_marker(), 0);  // equal: not new
  set_field_text(m.FILENAME, "B30E2E22.101");
  EXPECT_EQ(newer_than_marker(), 1);
  move_last_read_marker();
  EXPECT_EQ(std::string(field_text(user.lastread_refs[1])), "B30E2E22.101");

  // Another base: the previous call decides, and base 0's markers stay.
  session().cur_msgbase = 3;
  m.MSGBASE = 3;
  set_field_text(m.FILENAME, "B30E2E22.102");
  EXPECT_EQ(newer_than_marker(), 1);
  move_last_read_marker();
  EXPECT_EQ(std::string(field_text(user.lastread_refs[1])), "B30E2E22.101");
  set_field_text(m.FILENAME, "B30E2E22.100");  // the minute of the last call
  EXPECT_EQ(newer_than_marker(), 0);
}

TEST_F(Messages, TheSpareCopyKeepsTheMessageAndItsPlace) {
  messages().cur_msg.TIMESREAD = 7;
  messages().cur_msg_pos = 300;
  keep_cur_msg();
  messages().cur_msg = msg_rec{};
  messages().cur_msg_pos = NO_MSG_POS;
  restore_cur_msg();
  EXPECT_EQ(+messages().cur_msg.TIMESREAD, 7);
  EXPECT_EQ(messages().cur_msg_pos, 300u);
}

TEST_F(Messages, APurgeRemovesTheTextFromTheRecordsOwnBase) {
  {
    RecordFile<msgbase_rec> vln;
    ASSERT_EQ(vln.open(tmp / "data/msgbase.vln", "MSGBASE"), 0);
    msgbase_rec rec{};
    rec.LIST_LEVEL = 1;
    set_field_text(rec.TEXT_DIR, (tmp / "base3"));
    ASSERT_EQ(write_vln_base(vln, 3, rec), 0);
  }
  // Base 3 shares base 0's msg.dat; base 0 is current.
  std::ofstream(tmp / "base3/A/A30E2E22.100") << "three";
  std::ofstream(tmp / "main/A/A30E2E22.100") << "main";
  msg_rec m{};
  m.CONF = 'A';
  m.DELETED = 1;
  m.MSGBASE = 3;
  set_field_text(m.FILENAME, "A30E2E22.100");
  std::uint32_t n = add(m);
  messages().cur_msg = at(n);
  messages().cur_msg_pos = n;
  EXPECT_EQ(purge_msg(), 1);
  EXPECT_FALSE(fs::exists(tmp / "base3/A/A30E2E22.100"));
  EXPECT_TRUE(fs::exists(tmp / "main/A/A30E2E22.100"));
  EXPECT_EQ(at(n).FILENAME[0], 0);
  // A message that never was stored is not purged.
  messages().cur_msg_pos = NO_MSG_POS;
  messages().cur_msg.DELETED = 1;
  EXPECT_EQ(purge_msg(), 0);
}

TEST_F(Messages, ANewTextIsScrambledOnlyWhenTheNodeSaysSoAndAlwaysReadsBack) {
  messages().cur_msg.CONF = 'a';
  cfg.ENCRYPT_MAIL = 1;
  ASSERT_EQ(create_cur_msg_text("secret\r\n"), 0);
  std::string name(field_text(messages().cur_msg.FILENAME));
  std::string stored;
  {
    std::ifstream in(tmp / ("main/A/" + name), std::ios::binary);
    stored.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(stored[0], MSG_TEXT_MARK);
  // Switched off later: the old text still reads.
  cfg.ENCRYPT_MAIL = 0;
  std::string text;
  ASSERT_EQ(read_msg_text(msg_text_path(tmp / "main", 'A', name), msg_text_key(), text), 0);
  EXPECT_EQ(text, "secret\r\n");
  ASSERT_EQ(create_cur_msg_text("open\r\n"), 0);
  std::string second(field_text(messages().cur_msg.FILENAME));
  EXPECT_NE(second, name);
  std::ifstream in(tmp / ("main/A/" + second), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "open\r\n");
}

TEST_F(Messages, AReusedIdTakesTheOldOwnersMessagesAndNotes) {
  msg_rec m{};
  m.FROM = 5;
  m.FROM_PSERNUM = HERE;
  m.TO = -1;
  m.TO_PSERNUM = HERE;
  std::uint32_t mine = add(m);
  m.FROM_PSERNUM = 99;
  std::uint32_t theirs = add(m);
  std::ofstream(tmp / "users/ID5.N01") << "x";
  std::ofstream(tmp / "users/ID5.NPT") << "x";
  purge_user_id(5);
  EXPECT_EQ(+at(mine).DELETED, 1);
  EXPECT_EQ(+at(theirs).DELETED, 0);
  EXPECT_FALSE(fs::exists(tmp / "users/ID5.N01"));
  EXPECT_FALSE(fs::exists(tmp / "users/ID5.NPT"));
  EXPECT_NE(screen().find("One moment please ..."), std::string::npos);
}

TEST_F(Messages, AGroupTakesEachReadableLetterOnceInTheOrderTyped) {
  readable("ACZ");
  platform::kbd_push_bytes("*\ra, b!z,A c\r");
  choose_conference();
  EXPECT_EQ(bases().conf_choice, '*');
  EXPECT_EQ(std::string(field_text(user.CONFERENCES)), "AZC");
  EXPECT_EQ(bases().group_confs.substr(0, 3), "AZC");
  EXPECT_NE(screen().find("Z = Conference Z"), std::string::npos);
  // Asked again, the group is shown.
  platform::kbd_push_bytes("0\r");
  choose_conference();
  EXPECT_NE(screen().find("Currently viewing conferences: AZC"), std::string::npos) << screen();
  EXPECT_EQ(bases().conf_choice, '0');
  EXPECT_EQ(std::string(field_text(user.CONFERENCES)), "ACZ");
}

TEST_F(Messages, OneConferenceOrNoneAndTheCommentAreaOnlyForTheSysop) {
  readable("ABC");
  platform::kbd_push_bytes("q\rb\r");
  choose_conference();
  EXPECT_EQ(bases().conf_choice, 'B');
  EXPECT_EQ(screen().find("C = Conference C"), std::string::npos) << screen();
  user.LEVEL = 100;
  platform::kbd_push_bytes("\r");
  choose_conference();
  EXPECT_EQ(bases().conf_choice, 0);
  EXPECT_NE(screen().find("C = Conference C"), std::string::npos) << screen();
  // Nothing readable: nothing to choose.
  bases().read_confs.clear();
  bases().conf_choice = 'B';
  choose_conference();
  EXPECT_EQ(bases().conf_choice, 'B');
  EXPECT_NE(screen().find("Sorry, SYSOP has not authorized you to READ from ANY conference areas!"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Messages, FileDescriptionsAndTheListableConferences) {
  msg_rec m{};
  m.MSGBASE = 0;
  set_field_text(m.FILENAME, "TARN.ZIP");
  m.TIMESREAD = 3;
  add(msg_rec{});
  std::uint32_t n = add(m);
  std::string name = "tarn.zip";
  ASSERT_EQ(find_file_description(name), 1);
  EXPECT_EQ(name, "TARN.ZIP");
  EXPECT_EQ(messages().cur_msg_pos, n);
  EXPECT_EQ(+messages().cur_msg.TIMESREAD, 3);
  name = "none.zip";
  EXPECT_EQ(find_file_description(name), 0);
  bases().list_confs = "AZ";
  bases().conf_names[0] = "General";
  bases().conf_names[25] = "Zeta";
  show_list_confs();
  EXPECT_NE(screen().find("Allowed conferences you can LIST:"), std::string::npos);
  EXPECT_NE(screen().find("A = General"), std::string::npos);
  EXPECT_NE(screen().find("Z = Zeta"), std::string::npos);
}

}  // namespace
