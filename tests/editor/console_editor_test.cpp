// The full-screen editor at the local console: keys pushed into the
// console's keyboard, the editor's screen read back from the console's
// cell buffer, the workspace looked at after the window was stored.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/file_layer.h"
#include "common/msg_text.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"
#include "session/messages/ansi_editor.h"
#include "session/messages/console_fixture.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

namespace {

namespace fs = std::filesystem;

constexpr char ESC = 27;
std::string ctrl(char c) { return std::string(1, static_cast<char>(c - '@')); }

class ConsoleEditor : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_messages();
    reset_workspace();
    cfg.XCMD_CHAR = '@';
    cfg.CALLER_ID = 7;
    set_config_text(cfg.PRINTER, "NUL");
    set_config_text(cfg.USERS_DIR, tmp.path);
    user.LINES_PAGE = 200;
    user.HOTKEYS = 1;
    go_online();
    clear_screen();
    alloc_msg_lines();
  }
  void TearDown() override {
    free_msg_lines();
    reset_workspace();
    reset_messages();
    reset_session();
  }

  // Keys as typed: ESC goes in alone, so that ESC ESC is two Esc keys.
  static void keys(std::string_view text) {
    for (char c : text) {
      auto b = static_cast<std::uint8_t>(c);
      platform::kbd_push(platform::KeyInfo{b, b == 27 ? std::uint8_t(1) : platform::scan_code_of(b)});
    }
  }
  static void extended(std::uint8_t scan) { platform::kbd_push(platform::KeyInfo{0, scan}); }

  // Runs the editor on the keys queued; a run that does not end within the
  // limit is ended as the session would end.  OPEN: the keys leave the
  // editor running; it is ended so once it has taken them all, its screen
  // as they left it.
  static void run(bool open = false) {
    std::atomic<bool> done{false};
    std::atomic<bool> ended_here{false};
    std::thread watchdog([&] {
      auto drained = [] {
        platform::KeyInfo k;
        return !platform::kbd_peek(k);
      };
      bool ok = platform::testing::wait_until([&] { return done.load() || (open && drained()); }, 30000);
      if (!done.load()) {
        ended_here = ok;
        session().session_ending = true;
      }
    });
    ansi_editor();
    done = true;
    watchdog.join();
    ASSERT_FALSE(session().session_ending.load() && !ended_here.load()) << "the editor did not end:\n" << screen();
    session().session_ending = false;
  }

  // Ends a run with the window stored into the workspace (the notepad's
  // save, which stores nothing itself).
  static void save_as_note() {
    workspace().in_notepad = true;
    workspace().note_save = true;
    keys(ctrl('K') + "Y");
  }

  static std::string row(int r) { return platform::console_row_text(r - 1); }
  static std::string text_of_row(int r) { return row_read_back(row(r)); }
  static int cursor_row() {
    int r = 0, c = 0;
    local_cursor(r, c);
    return r;
  }
  static std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (std::uint16_t i = 0; i < workspace().line_count; ++i) v.emplace_back(msg_line(i));
    return v;
  }
  static void fill(int n, const std::string& prefix = "line ") {
    for (int i = 0; i < n; ++i) set_msg_line(static_cast<std::size_t>(i), prefix + std::to_string(i + 1));
    workspace().line_count = static_cast<std::uint16_t>(n);
    workspace().editing_text = true;
  }
};

TEST_F(ConsoleEditor, AWordCrossingColumn73MovesWholeAndABlankThereEndsTheRow) {
  // 68 characters and a blank, then a word whose letters run past column 73.
  std::string start = std::string(30, 'a') + " " + std::string(37, 'b') + " ";
  ASSERT_EQ(start.size(), 69u);
  keys(start + "crossing more");
  // A row filled up to column 72 and a blank typed in column 73.
  keys("\r" + std::string(72, 'c') + " d");
  save_as_note();
  run();
  EXPECT_EQ(lines(), (std::vector<std::string>{start.substr(0, 68), "crossing more", std::string(72, 'c'), "d"}));
  EXPECT_EQ(text_of_row(10), start.substr(0, 68));
  EXPECT_EQ(text_of_row(11), "crossing more");
  EXPECT_EQ(row(9).substr(0, 72), std::string(72, '-')) << "the ruler";
  EXPECT_NE(row(1).find("ANSI SCREEN CONTROLS IN EFFECT"), std::string::npos);
  EXPECT_EQ(row(7).substr(0, 30), "* PERSONAL NOTEPAD (Note 00) *");
}

TEST_F(ConsoleEditor, TheWindowPagesAndGoesToLines) {
  struct step {
    const char* what;
    std::string keys;
    std::uint8_t scan;  // a console key instead
    const char* range;  // the status row afterwards
    int cursor_row;
  };
  const step steps[] = {
      // Enter on row 22 moves the window down 10: row 13 shows the next line.
      {"enter on row 22", std::string(12, '\r') + "x\r", 0, "Lines 11 - 23", 13},
      // A short text: Ctrl-F moves 10 lines down even past its end.
      {"page down", ctrl('F'), 0, "Lines 11 - 23", 13},
      // Ctrl-N 0 rings the bell and shows line 1.
      {"goto 0", ctrl('N') + "0\r", 0, "Lines 1 - 13", 10},
      // The console's PgDn is Ctrl-F.
      {"console PgDn", "", platform::SCAN_PGDN, "Lines 11 - 23", 13},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    free_msg_lines();
    reset_workspace();
    alloc_msg_lines();
    int bells = platform::console_beeps();
    if (s.scan) extended(s.scan);
    keys(s.keys);
    run(true);
    EXPECT_EQ(row(8).substr(0, 13), std::string(s.range).append(13 - std::strlen(s.range), ' '));
    EXPECT_EQ(cursor_row(), s.cursor_row);
    EXPECT_EQ(platform::console_beeps() - bells, std::string(s.what) == "goto 0" ? 1 : 0);
  }
}

TEST_F(ConsoleEditor, LinesAreDeletedInsertedAndCharactersMovedWithinTheRow) {
  fill(4);
  // Ctrl-Y on line 2, then Ctrl-V on the new line 2 (an empty line), typed
  // into; on line 1 Ctrl-G deletes the "l" and Ctrl-B opens a blank.
  keys(ctrl('Z') + ctrl('Y') + ctrl('V') + "new" + ctrl('W') + ctrl('Q') + ctrl('G') + ctrl('B'));
  // The ANSI cursor keys do what the control keys do: down two, right one.
  keys("\033[B\033[B\033[C!");
  save_as_note();
  run();
  EXPECT_EQ(lines(), (std::vector<std::string>{" ine 1", "new", "l!ne 3", "line 4"}));
}

TEST_F(ConsoleEditor, A149LineTextTakesItsLastLine) {
  fill(149);
  int bells = platform::console_beeps();
  keys(ctrl('V'));
  run(true);
  EXPECT_EQ(platform::console_beeps(), bells);
  ASSERT_EQ(workspace().line_count, 150);
  EXPECT_EQ(msg_line(0), "");
  EXPECT_EQ(msg_line(149), "line 149");
}

TEST_F(ConsoleEditor, SearchAndReplaceReportWhatTheyDid) {
  fill(3, "ab ab ");
  set_msg_line(1, std::string(72, 'x'));
  // One character for two in a line of 72: refused, the line unchanged.
  keys(ctrl('U') + "x\ryy\r");
  keys(ctrl('U') + "ab\rAB\r");
  run(true);
  EXPECT_EQ(lines(), (std::vector<std::string>{"AB AB 1", std::string(72, 'x'), "AB AB 3"}));
  EXPECT_EQ(row(8).substr(0, 28), "4 Matching Strings Replaced ");
}

class QuotingEditor : public ConsoleEditor {
 protected:
  // The message replied to, kept aside by the reader, with its text.
  void original(int line_count) {
    fs::path dir = fs::path(tmp.path) / "msgs" / "A";
    fs::create_directories(dir);
    std::ofstream f(dir / "ORIG.001", std::ios::binary);
    for (int i = 1; i <= line_count; ++i) f << "orig " << i << "\r\n";
    bases().msg_text_dir = (fs::path(tmp.path) / "msgs").string();
    session().cur_msgbase = 0;
    msg_rec& orig = messages().spare_msg;
    orig.CONF = 'A';
    orig.MSGBASE = 0;
    set_field_text(orig.FILENAME, "ORIG.001");
    messages().cur_msg.ISREPLY = 1;
  }
  static std::string options() { return std::string(1, ESC) + ESC; }
};

TEST_F(QuotingEditor, MarkedLinesOfTheOriginalComeInQuoted) {
  original(10);
  // Reread with marking, lines 5,3, ENTER, Q; a line typed, Ctrl-V.
  keys(options() + "3" + "M" + "5,3\r" + "\r" + "Q" + "Hello\r" + ctrl('V'));
  keys(ctrl('L') + "Y");
  run();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Hello", ">orig 3", ">orig 4", ">orig 5"}));
  EXPECT_EQ(text_of_row(13), ">orig 5");
  EXPECT_EQ(messages().spare_msg.CONF, 'A') << "the original is back aside";
}

TEST_F(QuotingEditor, AFullTextOpensPagesToItsEndAndTakesNoMoreLines) {
  original(160);
  fill(150);
  int bells = platform::console_beeps();
  // Paged to the end of a full text; Ctrl-V there rings the bell.
  keys(std::string(14, ctrl('F')[0]) + ctrl('V'));
  // A reread keeps 150 of the 160 lines (the bell), and marks only in them.
  keys(options() + "3" + "M" + "151\r" + "1,2\r" + "\r" + "Q");
  // The marked lines find the workspace full: the bell, nothing written over.
  keys(ctrl('V'));
  run(true);
  EXPECT_EQ(row(8).substr(0, 16), "Lines 138 - 150 ");
  ASSERT_EQ(workspace().line_count, 150);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(msg_line(static_cast<std::size_t>(i)), "line " + std::to_string(i + 1));
  EXPECT_EQ(platform::console_beeps() - bells, 4) << "full on Ctrl-V, 151st line, range, full again";
  EXPECT_NE(screen().find("line 150"), std::string::npos);
}

TEST_F(ConsoleEditor, TheTextGoesToANoteAndANoteComesBackQuoted) {
  fill(2);
  std::string options = std::string(1, ESC) + ESC;
  // Not a reply: 2 is the notepad.  C to note 5; then R from note 5, line 2 marked.
  keys(options + "2" + "C" + "5\r" + "2" + "R" + "5\r" + "M" + "2\r" + "\r" + "Q" + ctrl('V'));
  keys(ctrl('L') + "Y");
  run();
  std::ifstream note(fs::path(tmp.path) / "ID7.N05", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(note)), {}), "line 1\r\nline 2\r\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{">line 2", "line 1", "line 2"}));
}

TEST(EditorRules, ReplacingPagingAndReadingBack) {
  struct rep {
    std::string line, from, to, after;
    unsigned n;
    bool refused;
  };
  const rep reps[] = {
      {"a b a", "a", "cc", "cc b cc", 2, false},
      {std::string(72, 'z'), "z", "yy", std::string(72, 'z'), 0, true},
      {"aaa", "a", "", "", 3, false},
      {std::string(80, 'q'), "q", "", std::string(80, 'q'), 0, true},
  };
  for (const rep& r : reps) {
    std::string line = r.line;
    bool refused = false;
    EXPECT_EQ(replace_in_line(line, r.from, r.to, refused), r.n) << r.line;
    EXPECT_EQ(line, r.after);
    EXPECT_EQ(refused, r.refused);
  }
  EXPECT_EQ(page_down_top(0, 3), 10);
  EXPECT_EQ(page_down_top(130, 145), 134);
  EXPECT_EQ(page_down_top(130, 150), 137) << "a full text still pages";
  EXPECT_EQ(page_up_top(20, 8), 0);
  EXPECT_EQ(page_up_top(5, 40), 0);
  EXPECT_EQ(row_read_back("abc  " + std::string(75, ' ')), "abc");
  EXPECT_EQ(row_read_back(std::string(80, ' ')), std::string(73, ' '));
}

}  // namespace
