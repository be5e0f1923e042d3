// Line entry at the local console: the keys come from the console's
// keyboard queue, the echo lands on its screen.
#include "session/line/input.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file_layer.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/line/snoop.h"

namespace {

// Runs line entry for real against the console's key queue and screen. Keys are queued before the
// call that reads them, because get_line waits on the same thread.
class ConsoleInput : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};

  void SetUp() override {
    reset_session();
    start_session();
  }
  void TearDown() override { reset_session(); }

  // Kept apart from SetUp so that a test can reset the session and start a second one on the same
  // cfg and user.
  void start_session() {
    set_config_text(cfg.TARN_VERSION, TARN_VERSION_TEXT);
    cfg.NODE = NODE_COUNT;
    cfg.PRTY_CLASS = 2;
    cfg.PRTY_LEVEL = 0;
    set_config_text(cfg.PRINTER, "NUL");
    user.TYPE = 'U';
    user.LINES_PAGE = 2;
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().node_number = NODE_COUNT;
    session().line_type = LINE_CONSOLE;
    wire_file_layer_hooks();
    platform::KeyInfo k;
    // Empties the key queue, which reset_session isn't relied on to do. The escape sequence below
    // clears the screen and sends the cursor home, so row 0 holds a test's first output.
    while (platform::kbd_char_in(k, false)) {
    }
    platform::vio_wrt_tty("\033[2J\033[H");
  }

  // The keys must complete the line, by CR or as a hot key, or come from a playback file;
  // otherwise the call goes on waiting. max may be at most 127 for this buffer.
  std::string line(std::uint16_t max, std::string_view keys) {
    platform::kbd_push_bytes(keys);
    char buf[128];
    get_line(buf, max);
    return buf;
  }

  // The rows are joined without a separator, so text that wraps at the right edge is still found
  // as one piece.
  static std::string screen() {
    std::string all;
    for (int r = 0; r < 25; ++r) all += platform::console_row_text(r);
    return all;
  }

  // The caller owns the handle. The tests hand it to the session as play_record_handle.
  int open(const std::string& path, bool create) {
    int h = platform::NO_HANDLE;
    EXPECT_EQ(handle_open(path, create, false, h), platform::NO_ERROR) << path;
    return h;
  }
};

TEST_F(ConsoleInput, RecordingKeepsNoPasswordAndPlaybackAsksTheCallerForIt) {
  std::string rec = tmp / "vrecord.17";
  session().play_record_handle = open(rec, true);
  session().recording_on = true;
  EXPECT_EQ(line(20, "abc\r"), "abc");
  session().echo_dots = true;
  EXPECT_EQ(line(20, "Secret\r"), "Secret");
  session().echo_dots = false;
  EXPECT_EQ(line(20, "x\r"), "x");
  session().recording_on = false;
  // Takes the handle out of the session before closing it, so the session isn't left with a closed
  // one.
  handle_close(session().play_record_handle.exchange(platform::NO_HANDLE));

  platform::File f;
  ASSERT_EQ(platform::os_open(rec, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                              platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f),
            platform::NO_ERROR);
  char bytes[64];
  std::size_t n = 0;
  ASSERT_EQ(platform::os_read(f.fd(), bytes, sizeof bytes, n), platform::NO_ERROR);
  // The whole line typed behind dots, its CR included, is one 0x01 byte. The lines around it are
  // stored as typed.
  EXPECT_EQ(std::string(bytes, n), "abc\r\x01x\r");

  session().play_record_handle = open(rec, false);
  session().playback_on = true;
  platform::kbd_push_bytes("Pass\r");  // typed at the keyboard meanwhile
  // The keys already queued stay untouched while the file supplies the line. "Pass" is taken one
  // line later, when the placeholder is met.
  EXPECT_EQ(line(20, ""), "abc");
  session().echo_dots = true;
  EXPECT_EQ(line(20, ""), "Pass") << "the placeholder hands the line to the caller";
  session().echo_dots = false;
  EXPECT_EQ(line(20, ""), "x");
  // An exhausted playback gives the keyboard back.
  EXPECT_EQ(line(20, "live\r"), "live");
  EXPECT_FALSE(session().playback_on.load());
}

// Each row sets a start priority, presses one key and compares both the resulting priority and the
// line shown on the screen.
TEST_F(ConsoleInput, CursorKeysMoveThePriority) {
  struct Case {
    int klass, level;
    std::uint8_t scan;
    int want_class, want_level;
  };
  // The rows cover the edges: 2/31 steps up to 3/0, class 4 keeps its class in both rows, 1/0
  // falls to 0/0, and 0/0 wraps to level 31. Page keys set the level to 0 when the class changes.
  const Case cases[] = {
      {2, 31, platform::SCAN_UP, 3, 0},   {2, 5, platform::SCAN_UP, 2, 6},
      {4, 31, platform::SCAN_UP, 4, 0},   {1, 0, platform::SCAN_DOWN, 0, 0},
      {0, 0, platform::SCAN_DOWN, 0, 31}, {1, 7, platform::SCAN_PGUP, 2, 0},
      {4, 3, platform::SCAN_PGUP, 4, 3},  {3, 9, platform::SCAN_PGDN, 2, 0},
      {0, 9, platform::SCAN_PGDN, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.klass << "/" << c.level << " scan " << int(c.scan));
    ASSERT_EQ(set_priority(c.klass, c.level), platform::NO_ERROR);
    // Character 0 marks an extended key. It adds nothing to the line, so the "a" and CR that
    // follow still give "a".
    platform::kbd_push({0, c.scan});
    EXPECT_EQ(line(5, "a\r"), "a");
    int k = -1, l = -1;
    ASSERT_EQ(get_priority(k, l), platform::NO_ERROR);
    EXPECT_EQ(k, c.want_class);
    EXPECT_EQ(l, c.want_level);
    std::string shown = " Priority: Class=" + std::to_string(c.want_class) +
                        ", Level=" + std::to_string(c.want_level);
    EXPECT_NE(screen().find(shown), std::string::npos) << screen();
  }
}

TEST_F(ConsoleInput, StopKeysArePeekedOnlyWhileStopChecking) {
  platform::kbd_push_bytes("\x18");
  EXPECT_EQ(check_input(), 0);
  session().stop_checking = true;
  EXPECT_EQ(check_input(), 1);
  EXPECT_TRUE(session().ctrl_x_seen.load());
  EXPECT_EQ(session().peeked_char.load(), 24);
  platform::KeyInfo k;
  EXPECT_TRUE(platform::kbd_peek(k)) << "the key stays waiting";
  // Removes the Ctrl-X, which would otherwise stay at the front and hide the "q" from the next
  // peek.
  ASSERT_TRUE(platform::kbd_char_in(k, false));
  platform::kbd_push_bytes("q");
  EXPECT_EQ(check_input(), 0);
}

// LINES_PAGE is 2, so the first and third calls just count and the second and fourth prompt.
// HOTKEYS lets a single key answer without CR.
TEST_F(ConsoleInput, MorePromptPausesAfterAScreenAndIsErased) {
  user.HOTKEYS = 1;
  user.ERASE_MORE = 1;
  EXPECT_EQ(more_prompt(), 'c');
  platform::kbd_push_bytes("c");
  EXPECT_EQ(more_prompt(), 'c');
  EXPECT_EQ(platform::console_row_text(0), std::string(80, ' ')) << "the prompt stays";
  EXPECT_EQ(more_prompt(), 'c');
  platform::kbd_push_bytes("s");
  // Stopping returns before the erase, so the prompt and the echoed answer remain on the screen.
  EXPECT_EQ(more_prompt(), 's');
  EXPECT_NE(screen().find("- - - More - - - (C)ontinue, [S]top, [N]onstop => s"),
            std::string::npos);
}

// Hooks are plain functions without an argument, so the count sits outside the fixture and the
// test sets it to zero itself.
int notepad_calls = 0;
void count_notepad() { ++notepad_calls; }
void request_chat() { session().chat_request = true; }

TEST_F(ConsoleInput, CtrlOOpensTheNotepadOnlyForALoggedOnCaller) {
  notepad_calls = 0;
  session_hooks().notepad_hook = count_notepad;
  // The literal is split because "b" is a hex digit and would become part of the \x0f escape. The
  // line is "ab" in both cases: the key is swallowed whether or not the notepad opens.
  EXPECT_EQ(line(10, "a\x0f" "b\r"), "ab");
  EXPECT_EQ(notepad_calls, 0);
  session().logged_on = true;
  EXPECT_EQ(line(10, "a\x0f" "b\r"), "ab");
  EXPECT_EQ(notepad_calls, 1);
  cfg.SESSION_ACTIVITY = ACTIVITY_EDITOR;  // not inside message entry
  EXPECT_EQ(line(10, "\x0f" "c\r"), "c");
  EXPECT_EQ(notepad_calls, 1);
  EXPECT_NE(screen().find("* * Redrawing Last Screen * *"), std::string::npos);
}

// The hook asks for a chat, and next_char sees that right after the key. get_line therefore
// returns without a CR, and the line is empty.
TEST_F(ConsoleInput, F7AtTheLocalKeyboardOfALineNodeRunsTheSysopChat) {
  session().line_type = LINE_SERIAL;  // no caller on it: only the local keyboard speaks
  session_hooks().sysop_chat_hook = request_chat;
  platform::kbd_push({0, 0x41});
  char buf[8];
  get_line(buf, 5);
  EXPECT_STREQ(buf, "") << "the chat takes over the waiting line entry";
  EXPECT_TRUE(session().chat_request.load());
}

TEST_F(ConsoleInput, ResetSessionLeavesNothingForTheNextSession) {
  // What a session may leave behind: output not yet sent, a chain
  // waiting, a chat asked for, its seams, its end.
  session().unbuffered_output = false;
  // With unbuffered output off, the "q" is still waiting when the session is reset.
  put_char('q');
  std::snprintf(session().chain_buffer, sizeof session().chain_buffer, ";x;");
  session().chat_request = true;
  session_hooks().sysop_chat_hook = request_chat;
  session().session_ending = true;

  reset_session();
  EXPECT_FALSE(snoop_started());
  EXPECT_EQ(session_hooks().sysop_chat_hook, nullptr);
  EXPECT_EQ(session().node_cfg, nullptr);
  // Needed because the reset also cleared the session's pointers to cfg and user. The clean screen
  // it leaves makes the later search for "q" meaningful.
  start_session();
  // Checks several leftovers at once: a surviving chain would return "x", and a surviving chat
  // request or session end would return an empty line.
  EXPECT_EQ(line(5, "a\r"), "a");
  flush_output();
  EXPECT_EQ(screen().find('q'), std::string::npos) << "the old output is gone, not sent now";
}

// 300 letters need four rows of 80, so the search relies on screen() joining the rows. The "!"
// must follow the last letter directly.
TEST_F(ConsoleInput, LocalPrintfHasNoLengthLimitAndDropsBellsWithNobell) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  cfg.NOBELL = 1;
  local_printf("%s\a%s", text.c_str(), "!");
  EXPECT_NE(screen().find(text + "!"), std::string::npos);
}

}  // namespace
