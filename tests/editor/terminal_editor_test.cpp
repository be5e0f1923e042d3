// The full-screen editor end to end: tarn on the demo system, the pipe
// caller in a tmux pane (a real terminal) calling node 1, the real logon,
// and a session whose main menu writes one message through the editor
// choice (editor_testbed).  What the terminal shows is compared with the
// text the save stored.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/editor/caller_pane.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

std::string trimmed(std::string s) {
  std::size_t n = s.find_last_not_of(' ');
  s.resize(n == std::string::npos ? 0 : n + 1);
  return s;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    v.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return v;
}

// The text without its ANSI sequences (colours, cursor moves).
std::string without_sequences(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\033') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    }
  }
  return out;
}

struct TerminalEditor : ::testing::Test {
  DemoSystem d;
  std::unique_ptr<CallerPane> pane;

  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    fs::remove(d.bbs / "vsession");
    fs::create_symlink(bin("editor_testbed"), d.bbs / "vsession");
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
      r.LEVEL = 10;
      r.COLOR = 1;
      r.HOTKEYS = 0;
      r.LINES_PAGE = 23;
    }), 1u);
  }
  void TearDown() override { ::unsetenv("TESTBED_ORIGINAL"); }

  // Logged on, the editor chosen, its screen drawn.
  void open_editor() {
    ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
    pane = std::make_unique<CallerPane>(d);
    ASSERT_TRUE(pane->call()) << running(d);
    ASSERT_NO_FATAL_FAILURE(log_on(*pane, "/1", "pw"));
    ASSERT_TRUE(pane->step("Editor Type: A)nsi or L)ine => ", "a\r"));
    ASSERT_TRUE(pane->see("Hit <ESC><ESC> for options."));
    ASSERT_TRUE(shows(8, "Lines 1 - 13"));
  }

  // Row R (from 1) of the terminal shows TEXT (trailing blanks aside).
  bool shows(int r, const std::string& text) {
    return wait_until([&] { return trimmed(pane->rows()[static_cast<std::size_t>(r - 1)]) == text; }, 10000);
  }

  // The window's rows up to the last one holding text.
  std::vector<std::string> window() {
    std::vector<std::string> rows = pane->rows();
    std::vector<std::string> v(rows.begin() + 9, rows.begin() + 22);
    for (std::string& r : v) r = trimmed(r);
    while (!v.empty() && v.back().empty()) v.pop_back();
    return v;
  }

  // Saves with Ctrl-K Y; the lines of the text the save stored.
  std::vector<std::string> save() {
    pane->press({"C-k"});
    EXPECT_TRUE(pane->step("Save Message (Y/N) => ", "y"));
    EXPECT_TRUE(pane->see("Message saved as REF# "));
    EXPECT_TRUE(pane->see("\r\n"));
    std::string out = without_sequences(pane->sent());
    std::size_t at = out.rfind("Message saved as REF# ");
    std::string ref;
    for (std::size_t i = at + 22; at != std::string::npos && i < out.size() && std::isalnum(static_cast<unsigned char>(out[i])); ++i)
      ref += out[i];
    EXPECT_TRUE(pane->step("Press ENTER", "\r"));
    EXPECT_TRUE(pane->see("EDITOR ENDED: SAVED"));
    EXPECT_TRUE(pane->step("Press ENTER", "\r"));
    for (const auto& e : fs::recursive_directory_iterator(d.work)) {
      std::string name = e.path().filename().string();
      std::erase(name, '.');
      upper_string(name);
      if (e.is_regular_file() && !ref.empty() && name == ref) {
        std::ifstream f(e.path(), std::ios::binary);
        return split_lines(std::string((std::istreambuf_iterator<char>(f)), {}));
      }
    }
    ADD_FAILURE() << "no text named " << ref;
    return {};
  }
};

}  // namespace

TEST_F(TerminalEditor, AWordCrossingColumn73WrapsAndTheSavedTextIsWhatTheScreenShowed) {
  ASSERT_NO_FATAL_FAILURE(open_editor());
  // Words up to column 69, then one whose letters cross column 73.
  const std::string before = "Now is the time for all good callers to come to the aid of the board";
  ASSERT_EQ(before.size(), 68u);
  pane->type(before + " wrapping whole\r");
  ASSERT_TRUE(shows(10, before)) << pane->screen();
  ASSERT_TRUE(shows(11, "wrapping whole")) << pane->screen();
  pane->type("a line to delete\rthe end\r");
  ASSERT_TRUE(shows(13, "the end"));
  // Up twice to the line to delete, Ctrl-Y; the arrows back to row 11
  // and its end, where a full stop goes.
  pane->press({"Up", "Up", "C-y"});
  ASSERT_TRUE(shows(12, "the end")) << pane->screen();
  pane->press({"Up", "Left", "Right", "C-e"});
  pane->type(".");
  ASSERT_TRUE(shows(11, "wrapping whole.")) << pane->screen();
  std::vector<std::string> shown = window();
  EXPECT_EQ(shown, (std::vector<std::string>{before, "wrapping whole.", "the end"}));
  EXPECT_EQ(save(), shown);
}

TEST_F(TerminalEditor, TheOptionsBringInMarkedLinesOfTheOriginalQuoted) {
  fs::path original = d.work / "original.txt";
  std::ofstream(original, std::ios::binary) << "First line of the original\r\nSecond line\r\nThird line\r\nLast line\r\n";
  ::setenv("TESTBED_ORIGINAL", original.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(open_editor());
  pane->type("I agree with:\r");
  pane->press({"Escape", "Escape"});
  // Played again first, then reread with marking.
  ASSERT_TRUE(pane->step("Choice => ", "2\r"));
  ASSERT_TRUE(pane->see("Third line"));
  ASSERT_TRUE(pane->step("Press ENTER", "\r"));
  ASSERT_TRUE(pane->step("Choice => ", "3\r"));
  ASSERT_TRUE(pane->see("002: Second line"));
  ASSERT_TRUE(pane->step("Press M to MARK lines, any other key to continue...", "m\r"));
  ASSERT_TRUE(pane->step("Enter Lines to Mark as XXX,YYY => ", "3,2\r"));
  ASSERT_TRUE(pane->step("Press ENTER", "\r"));
  ASSERT_TRUE(pane->step("Choice => ", "q\r"));
  ASSERT_TRUE(shows(10, "I agree with:"));
  pane->press({"C-v"});
  ASSERT_TRUE(shows(12, ">Third line")) << pane->screen();
  std::vector<std::string> shown = window();
  EXPECT_EQ(shown, (std::vector<std::string>{"I agree with:", ">Second line", ">Third line"}));
  EXPECT_EQ(save(), shown);
}
