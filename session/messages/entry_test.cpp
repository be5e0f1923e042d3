// Saving and counting at the local console: words, typing compensation,
// the stored form of a text, refused saves, a text the check could not scan.
#include "session/messages/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/msg_text.h"
#include "common/scramble.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"
#include "session/messages/console_fixture.h"
#include "session/messages/messages.h"
#include "session/messages/msg_menu.h"
#include "session/messages/workspace.h"

namespace fs = std::filesystem;

namespace {

// Used as sender and addressee serial, which makes the message a local one, and again in
// stored_text as the source of the key that reads the text back.
constexpr std::uint32_t HERE = 31415;

// Each test starts with base main/A open, an empty workspace and a new local message in cur_msg,
// so that it only has to fill in lines and call store_msg.
class Entry : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    // The session, message, workspace and entry state is global and outlives a test, so it is
    // reset before the settings below are made on it.
    reset_session();
    reset_messages();
    reset_workspace();
    reset_entry();
    go_online();
    cfg.PARENT_SERNUM = HERE;
    set_config_text(cfg.WORK_DIR, tmp / "work");
    set_config_text(cfg.PRINTER, "NUL");
    fs::create_directories(tmp / "work");
    user.LEVEL = 20;
    clear_screen();
    open_msgbase({"main/A"});
    alloc_msg_lines();
    msg_rec& m = messages().cur_msg;
    m.RECNUM = MSG_RECNUM_NEW;
    m.CONF = 'A';
    m.TO = -1;
    m.FROM_PSERNUM = m.TO_PSERNUM = HERE;
    set_field_text(m.FILENAME, make_refnum('A'));
  }
  void TearDown() override {
    reset_session();
    reset_messages();
    reset_workspace();
    // Takes away a check that a test installed, which would otherwise stay for the tests after it.
    reset_entry();
  }
  static void lines(const std::vector<std::string>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) set_msg_line(i, v[i]);
    workspace().line_count = static_cast<std::uint16_t>(v.size());
  }
  // N two-letter words, 20 to a line.
  static void words(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
      // A new line is begun at every twentieth word: 30 words make one line of 20 and one of 10.
      // The blank after each word's last letter does not affect the count.
      if (i % 20 == 0) v.emplace_back();
      v.back() += "ab ";
    }
    lines(v);
  }
  static std::string screen() {
    std::string all;
    for (int r = 0; r < 25; ++r) all += platform::console_row_text(r) + "\n";
    return all;
  }
  // Goes through read_msg_text, so the same call serves for plain and scrambled texts and gives
  // the text without its marker.
  std::string stored_text() {
    std::string t;
    EXPECT_EQ(read_msg_text(msg_text_path(bases().msg_text_dir, 'A', field_text(messages().cur_msg.FILENAME)),
                            digit_sum_key(HERE), t),
              0);
    return t;
  }
};

// The cases cover single letters, which are no words, blanks around and between words, empty
// lines, and punctuation, which does not split a run.
TEST_F(Entry, WordsAreRunsOfAtLeastTwoCharacters) {
  struct {
    std::vector<std::string> text;
    int words;
  } cases[] = {
      {{"a b c"}, 0},
      {{"ab"}, 1},
      {{"  two   words  "}, 2},
      {{"I am a writer", "", "   ", "x yz"}, 3},
      {{"one,two three-four"}, 2},
  };
  for (const auto& c : cases) {
    lines(c.text);
    EXPECT_EQ(count_words(), c.words) << c.text[0];
  }
}

TEST_F(Entry, TypingCompensationGoesByWholeMinutesRoundedAtHalf) {
  // At one second a word the word count is also the number of seconds, so the cases sit right at
  // the rounding points 30 and 90.
  cfg.MSG_COMP = 1;
  struct {
    int words;
    bool is_private;
    bool editing;
    int minutes;
  } cases[] = {{29, false, false, 0}, {30, false, false, 1}, {89, false, false, 1},
               {90, false, false, 2}, {90, true, false, 0},  {90, false, true, 0}};
  session().quiet_output = true;  // the ENTER prompt passes
  for (const auto& c : cases) {
    cfg.CALL_MINUTES = 10;
    // Storing leaves its position in cur_msg_pos, so a new message has to be marked as new again
    // in each round. In the last case editing_text makes the save a rewrite of the record before
    // it.
    messages().cur_msg.RECNUM = MSG_RECNUM_NEW;
    messages().cur_msg.PRIVATE = c.is_private ? 1 : 0;
    workspace().editing_text = c.editing;
    words(c.words);
    ASSERT_EQ(store_msg(), 1);
    EXPECT_EQ(+cfg.CALL_MINUTES, 10 - c.minutes) << c.words << " words";
  }
}

// 0xFF would pass for the scrambled marker at the start and start a
// control pair for a pipe caller anywhere: no stored line keeps one, nor
// the terminal control strings of another caller's text.
TEST_F(Entry, NoStoredLineKeepsFFBytesOrTerminalControlStrings) {
  session().quiet_output = true;
  // The literal is split before the "c" because a hex escape takes in all hex digits that follow,
  // and "c" is one of them.
  lines({"\xFF\xFFhello there", "\xFFsec\xFFond", "\x1b]0;title\x07\x1b[1;31mred\x1b" "c\x1b[6n"});
  for (int encrypt : {0, 1}) {
    cfg.ENCRYPT_MAIL = static_cast<std::uint8_t>(encrypt);
    messages().cur_msg.RECNUM = MSG_RECNUM_NEW;
    ASSERT_EQ(store_msg(), 1);
    // The colour sequence stays, while the title string, the terminal reset and the position
    // request are gone. The result must be the same with and without scrambling.
    EXPECT_EQ(stored_text(), "hello there\r\nsecond\r\n\x1b[1;31mred\r\n") << encrypt;
    // The file is read raw here, since read_msg_text would hide whether the marker is there.
    std::ifstream f(tmp / ("main/A/" + std::string(field_text(messages().cur_msg.FILENAME))), std::ios::binary);
    EXPECT_EQ(f.get() == 0xFF, encrypt == 1) << "the marker only on a scrambled text";
  }
}

TEST_F(Entry, NothingIsStoredWithoutLinesOrWords) {
  workspace().line_count = 0;
  EXPECT_EQ(store_msg(), 0);
  EXPECT_NE(screen().find("Can't save a zero-line message!"), std::string::npos);
  lines({"a b c"});
  EXPECT_EQ(store_msg(), 0);
  EXPECT_NE(screen().find("Can't save a message without any words!"), std::string::npos);
  // The preview refuses the same text by the same word count. The checks after it show that
  // neither record nor text file was made.
  EXPECT_EQ(preview_msg(), 0);
  EXPECT_NE(screen().find("0 words in message!"), std::string::npos);
  EXPECT_EQ(bases().msgdb.count(), 0u);
  EXPECT_TRUE(fs::is_empty(tmp / "main/A"));
}

TEST_F(Entry, TheShownRefIsElevenCharactersWithoutTheDot) {
  lines({"some words here"});
  // Answers the ENTER prompt with which store_msg ends; output is not quiet here because the test
  // reads the screen.
  platform::kbd_push_bytes("\r");
  ASSERT_EQ(store_msg(), 1);
  std::string ref(field_text(messages().cur_msg.FILENAME));
  EXPECT_NE(screen().find("Message saved as REF# " + ref_shown_form(ref)), std::string::npos) << screen();
  EXPECT_EQ(ref_shown_form(ref).size(), 11u);
}

// A scan that could not run takes the saved message back: not stored
// for anybody to read, and nobody locked out.
TEST_F(Entry, AMessageTheCheckCouldNotScanIsTakenBack) {
  // Stands in for a scan that could not run; 1 would end the session instead.
  entry_seams().ansi_check_upload = [](const std::string&) { return 2; };
  lines({"some words here"});
  platform::kbd_push_bytes("\r");
  // The result is still 1, because the record was stored before the check took it back. The record
  // stays in the base, marked deleted, while its text file is removed.
  ASSERT_EQ(store_msg(), 1);
  ASSERT_EQ(bases().msgdb.count(), 1u);
  msg_rec m{};
  ASSERT_EQ(bases().msgdb.read(0, m), 0);
  EXPECT_EQ(+m.DELETED, 1);
  EXPECT_TRUE(fs::is_empty(tmp / "main/A")) << "its text is gone";
  EXPECT_NE(screen().find("The message could not be checked and was not saved"), std::string::npos) << screen();
  EXPECT_EQ(+user.LOCKED_OUT, 0);
}

}  // namespace
