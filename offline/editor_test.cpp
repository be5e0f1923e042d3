// The editor's keys, driven in this process on a console without a
// terminal: what is saved, what the status line said, and the bells.
#include "offline/editor.h"

#include <gtest/gtest.h>

#include <deque>

#include "offline/packet.h"
#include "offline/packet_fixture.h"
#include "platform/console.h"

namespace offline {
namespace {

// What one run leaves behind. STATUSES and SCREENS grow at each request for a key, also at the
// last one that finds no key left, so a test can find text that stood on the screen for a single
// key only.
struct EditRun {
  bool saved = false;
  bool input_ended = false;
  std::vector<std::string> lines;
  std::vector<std::string> statuses;  // row 8 each time a key was read
  std::string screens;                // every row each time a key was read
  int beeps = 0;
};

// Runs the editor over KEYS on a console without a terminal. The keys are decoded up front and
// handed out one at a time through the Screen's callback, which captures the display before it
// gives the key away. What a key draws is therefore seen at the next request, and whatever is
// drawn after the last key is not captured.
EditRun edit(const std::string& keys, const EditorSetup& setup = {}) {
  platform::ConsoleOptions o;
  o.use_terminal = false;
  o.capture_std = false;
  o.echo_headless = false;
  o.read_stdin = false;
  platform::console_open(o);
  std::string bytes = keys;
  std::vector<platform::KeyInfo> decoded;
  platform::decode_keys(bytes, decoded, true);
  std::deque<platform::KeyInfo> queue(decoded.begin(), decoded.end());
  EditRun r;
  Screen screen([&](platform::KeyInfo& k) {
    // The console counts its rows from 0, so 7 is the status line that EditRun calls row 8.
    r.statuses.push_back(platform::console_row_text(7));
    for (int row = 0; row < 25; ++row) r.screens += platform::console_row_text(row) + "\n";
    // Keys that do not end the edit lead here. The run then stops through InputEnded, caught
    // below, instead of waiting for a key that cannot come.
    if (queue.empty()) return false;
    k = queue.front();
    queue.pop_front();
    return true;
  });
  // Taken before the editor exists, so that the difference further down counts the bells of this
  // run alone.
  int beeps = platform::console_beeps();
  Editor ed(setup, screen);
  try {
    r.saved = ed.run(r.lines);
  } catch (const InputEnded&) {
    r.input_ended = true;
  }
  r.beeps = platform::console_beeps() - beeps;
  platform::console_close();
  return r;
}

bool said(const EditRun& r, const std::string& text) {
  for (const std::string& s : r.statuses)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// Ctrl-K followed by the answer Y ends an edit as saved. Y is no hex digit, so the escape stops
// before it. Where a digit or a letter from a to f follows an escape, the literals below are
// split, as in "\x15" "cat", or the compiler would take that character into the escape.
const std::string SAVE = "\x0bY";
const std::string UP = "\x1b[A";

// Types N short lines, "l1" to "lN", each ended by Enter, so the cursor is left on the blank line
// N+1. "l1" is also the start of "l10" to "l19", which the row that searches again relies on.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "l" + std::to_string(i) + "\r";
  return s;
}

struct KeyCase {
  const char* name;
  std::string keys;
  std::vector<std::string> lines;  // saved
  const char* status = nullptr;    // shown on the status line at some key
};

// Each row is one whole edit. Typing replaces the character under the cursor: in "abc", line
// start, X, line end, Y, two steps left, Z, the text goes from "Xbc" to "XbcY" to "XbZY".
TEST(QuillEditor, KeyTable) {
  // The lengths sit right at the edge. 65 characters, a blank and "wordyab" make 73, so the last b
  // brings the whole word down and the blank is dropped. After 72 characters the next blank falls
  // in column 73. The 73rd q has no blank to break at and goes down alone.
  const std::string x65(65, 'x'), y72(72, 'y'), q73(73, 'q');
  for (const KeyCase& c : std::initializer_list<KeyCase>{
           {"a word typed past column 72 moves to the next line", x65 + " wordyab" + SAVE, {x65, "wordyab"}},
           {"a blank in column 73 acts as Enter", y72 + " z" + SAVE, {y72, "z"}},
           {"a line without a blank breaks at column 73", q73 + SAVE, {std::string(72, 'q'), "q"}},
           {"Enter and Backspace", "ab\bc\rline2" + SAVE, {"ac", "line2"}},
           {"line start, end, left", "abc\x11X\x05Y\x01\x01Z" + SAVE, {"XbZY"}},
           {"Home, End and the arrows", "abc\x1b[HX\x1b[FY\x1b[D\x1b[DZ" + SAVE, {"XbZY"}},
           {"insert and delete a character", "abc\x11\x02-\x07" + SAVE, {"-bc"}},
           {"Ins and Del", "abc\x1b[H\x1b[2~-\x1b[3~" + SAVE, {"-bc"}},
           {"tab to the next multiple of 8", "\tX" + SAVE, {"       X"}},
           {"insert an empty line", "one\rtwo" + UP + "\x16" + SAVE, {"", "one", "two"}},
           {"delete a line", "one\rtwo\rthree" + UP + "\x19" + SAVE, {"one", "three"}},
           {"replace with its count", "cat cat\rdog cat\x15" "cat\rcow\r" + SAVE, {"cow cow", "dog cow"},
            "3 Matching Strings Replaced"},
           {"one replacement", "a cat\x15" "cat\rdog\r" + SAVE, {"a dog"}, "1 Matching String Replaced"},
           {"a replacement past 72 leaves that line", "ab" + std::string(69, 'x') + "\rab\x15" "ab\rabcd\r" + SAVE,
            {"ab" + std::string(69, 'x'), "abcd"}, "1 Matching String Replaced"},
           {"replace what is not there", "abc\x15zzz\rq\r" + SAVE, {"abc"}, "String not found"},
           {"identical strings", "abc\x15" "b\rb\r" + SAVE, {"abc"}, " Strings Identical!"},
           {"search", numbered_lines(20) + "\x0fl15\r" + SAVE, {}, "Lines 15 - 27"},
           {"search again from the line after", numbered_lines(20) + "\x0fl1\r\x0f*\r" + SAVE, {}, "Lines 10 - 22"},
           {"search for what is not there", "abc\x0fzz\r" + SAVE, {"abc"}, "String not Found"},
           {"search again without a string", "abc\x0f*\r" + SAVE, {"abc"}, "No Previous String"},
           {"page up", numbered_lines(30) + "\x12" + SAVE, {}, "Lines 9 - 21"},
           {"page up at the start", numbered_lines(30) + "\x12\x12" + SAVE, {}, "Lines 1 - 13"},
           {"page down at the end", "\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06" + SAVE, {},
            "Lines 138 - 150"},
           {"PgDn", "\x1b[6~" + SAVE, {}, "Lines 11 - 23"},
           {"goto a line", numbered_lines(40) + "\x0e" "25\r" + SAVE, {}, "Lines 25 - 37"},
       }) {
    EditRun r = edit(c.keys);
    EXPECT_FALSE(r.input_ended) << c.name;
    EXPECT_TRUE(r.saved) << c.name;
    // A row with a status and no lines leaves the saved text unchecked. A row with neither would
    // expect an empty text.
    if (!c.lines.empty() || c.status == nullptr) {
      EXPECT_EQ(r.lines, c.lines) << c.name;
    }
    if (c.status) {
      EXPECT_TRUE(said(r, c.status)) << c.name << ": status never read \"" << c.status << "\"";
    }
  }
}

TEST(QuillEditor, HundredFiftyLinesAtMost) {
  EditRun r = edit(std::string(160, '\r') + "end" + SAVE);
  ASSERT_TRUE(r.saved);
  ASSERT_EQ(r.lines.size(), 150u);
  EXPECT_EQ(r.lines.back(), "end");
  EXPECT_GE(r.beeps, 10) << "Enter on the last line rings";
  EXPECT_TRUE(said(r, "Lines 138 - 150"));
  EXPECT_NE(r.screens.find("Max 150 lines"), std::string::npos);
}

TEST(QuillEditor, GotoOutOfRangeRingsAndAbortSavesNothing) {
  EditRun r = edit("abc\x0e" "9\r\x0cY");
  EXPECT_FALSE(r.saved);
  EXPECT_FALSE(r.input_ended);
  EXPECT_EQ(r.beeps, 1);
  EditRun n = edit("\x0cN" + SAVE);
  EXPECT_TRUE(n.saved) << "N to the abort question goes on editing";
  EXPECT_TRUE(n.lines.empty()) << "blank text saves no lines";
}

// The blank after Ctrl-T is taken by the listing, not by the text, which is why "second" is saved
// without it.
TEST(QuillEditor, ListingNumbersTheLines) {
  EditRun r = edit("first\rsecond\x14 " + SAVE);
  ASSERT_TRUE(r.saved);
  EXPECT_NE(r.screens.find("001: first"), std::string::npos);
  EXPECT_NE(r.screens.find("002: second"), std::string::npos);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"first", "second"}));
}

// With no original to read again, the two escape bytes ring twice and leave the text and the
// cursor alone, so b follows a directly.
TEST(QuillEditor, NewMessageOptionsOnlyBeep) {
  EditRun r = edit("a\x1b\x1b" "b" + SAVE);
  EXPECT_EQ(r.beeps, 2);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"ab"}));
}

TEST(QuillEditor, MarkedLinesOfTheOriginalComeInQuoted) {
  std::string packet = testing::test_packet();
  EditorSetup s;
  s.packet = packet;
  s.has_original = true;
  // Looking for the line end as well finds CONF only at the start of a line; adding 2 steps over
  // CR and LF to the C.
  s.original = packet.find("\r\nCONF: A") + 2;
  // The text begins with the block's one-blank line, line 1.  Mark line
  // 2, then line 4 on a second reading, then bring both in.
  EditRun r = edit("Hi\r\x1b\x1b" "1M2,2\r " "1M4,4\r " "Q\x16" + SAVE, s);
  ASSERT_TRUE(r.saved) << r.screens.substr(r.screens.size() - 2100);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Hi", ">First line of the message", ">third line of it"}));
  EXPECT_NE(r.screens.find("004: third line of it"), std::string::npos);
  EXPECT_NE(r.screens.find("End of Message. Press M to MARK lines"), std::string::npos);
}

TEST(QuillEditor, MarkRangeOutOfBoundsAsksAgain) {
  std::string packet = testing::test_packet();
  EditorSetup s;
  s.packet = packet;
  s.has_original = true;
  s.original = packet.find("\r\nCONF: A") + 2;
  EditRun r = edit("\x1b\x1b" "1M2,9\r4,3\r Q\x16" + SAVE, s);
  ASSERT_TRUE(r.saved);
  EXPECT_NE(r.screens.find("Range is 1 to 4"), std::string::npos);
  EXPECT_EQ(r.lines, (std::vector<std::string>{">second line", ">third line of it"}));
}

}  // namespace
}  // namespace offline
