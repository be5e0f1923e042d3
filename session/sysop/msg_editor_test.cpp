// The message editor at the local console: a conference or base change
// moves the text with the record (or leaves both as they were), an edit
// stays, user numbers stop below the count of user.dat, and a switch to
// another msg.dat takes that file's count.
#include "session/sysop/msg_editor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/msg_rec.h"
#include "common/msgbase_rec.h"
#include "common/vln_scramble.h"
#include "session/menus/bases.h"
#include "session/sysop/sysop_fixture.h"

using namespace sysop_testing;

namespace {

// The end of the editor's two-line prompt, without its closing blank; the typed steps wait for it
// on the cursor's row.
const char* const PROMPT = "Base, From, To, Userid, Date, Subj, View =>";

class MsgEditor : public SysopConsole {
 protected:
  void SetUp() override {
    SysopConsole::SetUp();
    set_config_text(cfg.MSG_DIR, tmp / "main");
    // Both conference folders exist in bases 0 and 1, so a text can be moved between A and B
    // there.
    for (const char* d : {"main/A", "main/B", "other/A", "other/B", "main2/A"}) fs::create_directories(tmp / d);
    // Base 1: a msg.dat of its own; base 2: base 0's msg.dat, texts elsewhere.
    RecordFile<msgbase_rec> vln;
    ASSERT_EQ(vln.open(tmp / "data/msgbase.vln", "MSGBASE"), 0);
    msgbase_rec b{};
    b.LIST_LEVEL = b.READ_LEVEL = b.WRITE_LEVEL = 1;
    set_field_text(b.CONF_NAMES[0], "General");
    set_field_text(b.BASE_NAME, "OTHER");
    set_field_text(b.TEXT_DIR, tmp / "other");
    set_field_text(b.MSG_DAT, tmp / "data/OTHER.DAT");
    ASSERT_EQ(write_vln_base(vln, 1, b), 0);
    // The record is used again: base 2 keeps the levels and the conference name of base 1, and
    // only the three fields set here differ.
    set_field_text(b.BASE_NAME, "SECOND");
    set_field_text(b.TEXT_DIR, tmp / "main2");
    set_field_text(b.MSG_DAT, "");
    ASSERT_EQ(write_vln_base(vln, 2, b), 0);
    use_msgbase(0);
    ASSERT_EQ(session().cur_msgbase.load(), 0);
    // The ID test below counts on 2 being the highest user number after this.
    add_users(2);
  }
  // A message of this system from user 1, its text written when TEXT.
  static msg_rec message(char conf, const std::string& name, std::uint8_t base) {
    msg_rec m{};
    m.CONF = conf;
    m.MSGBASE = base;
    m.FROM = 1;
    m.TO = -1;
    m.FROM_PSERNUM = m.TO_PSERNUM = 1234567890;
    set_field_text(m.SUBJECT, "Old words");
    set_field_text(m.DATE, "03/14/2026");
    set_field_text(m.TIME, "09:26");
    set_field_text(m.FILENAME, name);
    // The same name stands in both fields, so a test can see that a conference change renames
    // both.
    set_field_text(m.FROM_FILENAME, name);
    return m;
  }
  // Without a path only the record is added, which gives a message whose text is missing.
  void add(const msg_rec& m, const fs::path& text = {}) {
    std::uint32_t n = 0;
    msg_rec copy = m;
    ASSERT_EQ(bases().msgdb.append(copy, n), 0);
    if (!text.empty()) std::ofstream(text, std::ios::binary) << "The text.\r\n";
  }
  // Reads from the msg.dat current at the time of the call, so a test that ends in another base
  // would read that base's file.
  msg_rec stored(std::uint32_t n) {
    msg_rec m{};
    EXPECT_EQ(bases().msgdb.read(n, m), 0);
    return m;
  }
};

// The first letter of the file name follows the conference: A0000001.001 in folder A becomes
// B0000001.001 in folder B. The answer is typed in lower case and stored as 'B'.
TEST_F(MsgEditor, AConferenceChangeMovesTheTextAndRewritesTheRecord) {
  add(message('A', "A0000001.001", 0), tmp / "main/A/A0000001.001");
  std::thread keys = typist({{PROMPT, "conf\r"}, {"New Conf =>", "b\r"}, {PROMPT, "q\r"}});
  msgdb_editor();
  keys.join();
  EXPECT_FALSE(fs::exists(tmp / "main/A/A0000001.001"));
  EXPECT_EQ(slurp(tmp / "main/B/B0000001.001"), "The text.\r\n");
  const msg_rec m = stored(0);
  EXPECT_EQ(m.CONF, 'B');
  EXPECT_STREQ(m.FILENAME, "B0000001.001");
  EXPECT_STREQ(m.FROM_FILENAME, "B0000001.001");
  EXPECT_STREQ(m.SUBJECT, "Old words");
}

TEST_F(MsgEditor, AConferenceChangeThatCannotMoveTheTextChangesNothing) {
  // No text to move; a text of that name already in the new conference.
  struct move_case {
    bool source, target;
  };
  for (const move_case c : {move_case{false, false}, move_case{true, true}}) {
    // A new msg.dat for each round makes the message record 0 again, the one the editor shows
    // first and stored(0) reads.
    fs::remove_all(tmp / "data/MSG.DAT");
    ASSERT_EQ(bases().msgdb.open(tmp / "data/MSG.DAT", "MSG"), 0);
    fs::remove(tmp / "main/B/B0000001.001");
    add(message('A', "A0000001.001", 0), c.source ? fs::path(tmp / "main/A/A0000001.001") : fs::path());
    // The text in the way has other words, so an overwrite would show in the comparison below.
    if (c.target) std::ofstream(tmp / "main/B/B0000001.001") << "Another message.\r\n";
    std::thread keys = typist({{PROMPT, "conf\r"}, {"New Conf =>", "b\r"}, {PROMPT, "q\r"}});
    msgdb_editor();
    keys.join();
    const msg_rec m = stored(0);
    EXPECT_EQ(m.CONF, 'A');
    EXPECT_STREQ(m.FILENAME, "A0000001.001");
    // The old text must still be there where the round had one, and must not appear where it had
    // none.
    EXPECT_EQ(fs::exists(tmp / "main/A/A0000001.001"), c.source);
    if (c.target) {
      EXPECT_EQ(slurp(tmp / "main/B/B0000001.001"), "Another message.\r\n");
    }
  }
}

TEST_F(MsgEditor, ATextMovedForARecordThatCannotBeWrittenIsMovedBack) {
  // A message of base 1 in base 0's msg.dat: its text lies in base 1's
  // folder, and its record must go back into base 0's msg.dat, which is
  // gone by the time the text has moved.
  add(message('A', "A0000001.001", 1), tmp / "other/A/A0000001.001");
  std::thread keys = typist({{PROMPT, "conf\r"}});
  std::thread remover([&] {
    // The first typist has to finish before this thread types, so that the two do not mix their
    // keys.
    keys.join();
    if (!platform::testing::wait_until([] { return ends_with(cursor_row(), "New Conf =>"); }, 10000)) return;
    // Removed while the question is open: the editor has read the record by then, but has yet to
    // move the text and write the record.
    fs::remove(tmp / "data/MSG.DAT");
    platform::kbd_push_bytes("b\r");
  });
  std::thread quit = typist({{"@Error moving file", ""}});
  msgdb_editor();
  remover.join();
  quit.join();
  // The text is back under its old name with its old words, and nothing is left in folder B.
  EXPECT_EQ(slurp(tmp / "other/A/A0000001.001"), "The text.\r\n");
  EXPECT_FALSE(fs::exists(tmp / "other/B/B0000001.001"));
}

// The file name stays, since the conference is still A; only the folder changes. Base 2 shares
// base 0's msg.dat, so the record is still number 0 of the file that stored() reads.
TEST_F(MsgEditor, ABaseChangeMovesTheTextToTheNewBasesFolder) {
  add(message('A', "A0000001.001", 0), tmp / "main/A/A0000001.001");
  std::thread keys = typist({{PROMPT, "msgbase\r"}, {"New MSGBASE (0-255) =>", "2\r"}, {PROMPT, "q\r"}});
  msgdb_editor();
  keys.join();
  EXPECT_EQ(stored(0).MSGBASE, 2);
  EXPECT_EQ(stored(0).FROM_MSGBASE, 2);
  EXPECT_FALSE(fs::exists(tmp / "main/A/A0000001.001"));
  EXPECT_TRUE(fs::exists(tmp / "main2/A/A0000001.001"));
  EXPECT_EQ(session().cur_msgbase.load(), 0) << "the base current before is current again";
}

TEST_F(MsgEditor, ASubjectEditStaysAfterQuitAndReopening) {
  add(message('A', "A0000001.001", 0));
  // The double blank and the blank at the end are typed on purpose: "New  words " is stored as
  // "New words".
  std::thread keys = typist({{PROMPT, "subj\r"}, {"SUBJECT =>", "New  words \r"}, {PROMPT, "q\r"}});
  msgdb_editor();
  keys.join();
  EXPECT_STREQ(stored(0).SUBJECT, "New words");
  // The second run reads the record from the file again, so the subject on the screen is the one
  // that was written.
  std::thread again = typist({{PROMPT, "q\r"}});
  msgdb_editor();
  again.join();
  EXPECT_TRUE(on_screen("SUBJ: New words"));
}

TEST_F(MsgEditor, ACallEndingAtAQuestionEndsTheEditorAndChangesNothing) {
  // One search by ID, one field edit and one search by date, each cut off at its own question.
  const std::pair<const char*, const char*> cases[] = {
      {"f\r", "ID# (?=Userlist) =>"},
      {"subj\r", "SUBJECT =>"},
      {"d\r", "Enter Date (MM/DD/YYYY) =>"},
  };
  add(message('A', "A0000001.001", 0));
  const msg_rec before = stored(0);
  for (const auto& [command, prompt] : cases) {
    // The round before ended with a hang-up; the next one needs a call that is still there.
    session().session_ending = false;
    std::thread keys = typist({{PROMPT, command}});
    std::thread drop = hang_up_at(prompt);
    msgdb_editor();
    keys.join();
    drop.join();
    const msg_rec now = stored(0);
    // Compares the whole record byte by byte, so a change in a field the command does not name is
    // caught too.
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0) << command;
  }
}

// User numbers 0 to 2 exist. The search refuses 3, waits for Enter and asks again, and a blank
// answer leaves it. The FROM and NUM edits refuse /3 and ask again, then take /2 and /0.
TEST_F(MsgEditor, UserNumbersStopBelowTheCountOfUserDat) {
  add(message('A', "A0000001.001", 0));
  std::thread keys = typist({{PROMPT, "f\r"},
                             {"ID# (?=Userlist) =>", "3\r"},
                             {"continue ...", "\r"},
                             {"ID# (?=Userlist) =>", "\r"},
                             {PROMPT, "from\r"},
                             {"[?]=Help) =>", "/3\r"},
                             {"[?]=Help) =>", "/2\r"},
                             {PROMPT, "num\r"},
                             {"for help) =>", "/3\r"},
                             {"for help) =>", "/0\r"},
                             {PROMPT, "q\r"}});
  msgdb_editor();
  keys.join();
  EXPECT_EQ(+stored(0).FROM, 2);
  EXPECT_EQ(+stored(0).NUM, 0);
}

TEST_F(MsgEditor, AHardcopyGoesIntoSysoutOnly) {
  add(message('A', "A0000001.001", 0), tmp / "main/A/A0000001.001");
  // Kept for the second hardcopy, which names msg.dat itself: a replacing open of that path would
  // empty it.
  const std::string before = slurp(tmp / "data/MSG.DAT");
  std::thread keys = typist({{PROMPT, "h\r"},
                             {"Hardcopy device/filename =>", "copy.txt\r"},
                             {PROMPT, "h\r"},
                             {"Hardcopy device/filename =>", tmp / "data/MSG.DAT\r"},
                             {PROMPT, "q\r"}});
  msgdb_editor();
  keys.join();
  const std::string copy = slurp(tmp / "logs/copy.txt");
  EXPECT_NE(copy.find("The text.\r\n"), std::string::npos) << copy;
  // The form feed is written after the text, so finding it last shows that the copy ran to its
  // end.
  EXPECT_TRUE(copy.ends_with("\f"));
  EXPECT_EQ(slurp(tmp / "data/MSG.DAT"), before);
}

TEST_F(MsgEditor, ASwitchToAnotherMsgDatTakesItsCount) {
  // The only record of base 0's msg.dat belongs to base 1, so viewing it makes base 1 and its own
  // msg.dat current.
  add(message('A', "A0000001.001", 1));
  RecordFile<msg_rec> other;
  ASSERT_EQ(other.open(tmp / "data/OTHER.DAT", "MSG"), 0);
  for (int i = 0; i < 3; ++i) {
    msg_rec m = message('A', "A000000" + std::to_string(i) + ".001", 1);
    std::uint32_t n = 0;
    ASSERT_EQ(other.append(m, n), 0);
  }
  // The text that the view shows, in base 1's folder for conference A.
  std::ofstream(tmp / "other/A/A0000001.001") << "Over there.\r\n";
  std::thread keys = typist({{PROMPT, "v\r"}, {"continue ...", "\r"}, {PROMPT, "n\r"}, {PROMPT, "q\r"}});
  msgdb_editor();
  keys.join();
  EXPECT_EQ(session().cur_msgbase.load(), 1);
  // With the new count of 3, Next goes from record 0 to 1; with the old count of 1 it would have
  // wrapped to 0.
  EXPECT_TRUE(on_screen("RECNUM: 1 (actual)")) << screen();
}

}  // namespace
