// The line editor's commands over the pipe node, one message per case in
// one call: each case types its lines, runs its commands, and the stored
// text (or its absence) shows what they did.
#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

namespace {

struct step_t {
  std::string prompt, keys;
};

struct editor_case {
  const char* name;
  std::vector<step_t> steps;           // after the editor's first prompt
  std::vector<std::string> expected;   // the stored lines; empty: nothing stored
};

const char* const SELECT = "Select (S,T,D,I,C,A,E,R,G) => ";

std::vector<editor_case> cases() {
  const std::string x73(73, 'x'), a70(70, 'a');
  return {
      {"save", {{"001: ", "one\r"}, {"002: ", "two\r"}, {"003: ", "/EXIT\r"}}, {"one", "two"}},
      {"type",
       {{"001: ", "alpha\r"}, {"002: ", "beta\r"}, {"003: ", "/exit\r"}, {SELECT, "t\r"}, {"001: ", ""},
        {"alpha", ""}, {"002: ", ""}, {"beta", ""}},
       {"alpha", "beta"}},
      {"delete a range given backwards",
       {{"001: ", "l1\r"}, {"002: ", "l2\r"}, {"003: ", "l3\r"}, {"004: ", "l4\r"}, {"005: ", "l5\r"},
        {"006: ", "/EXIT\r"}, {SELECT, "d\r"}, {"Range is 1 to 5", ""},
        {"First Line to Delete (blank quits) => ", "5\r"},
        {"Last Line to Delete (blank only deletes First Line # entered) => ", "3\r"},
        {"Lines 3 to 5 have been deleted.", ""}},
       {"l1", "l2"}},
      {"delete one line",
       {{"001: ", "l1\r"}, {"002: ", "l2\r"}, {"003: ", "l3\r"}, {"004: ", "/EXIT\r"}, {SELECT, "d\r"},
        {"First Line to Delete (blank quits) => ", "9\r"}, {"First Line to Delete (blank quits) => ", "2\r"},
        {"Last Line to Delete", "\r"}, {"Line 2 has been deleted.", ""}},
       {"l1", "l3"}},
      {"insert",
       {{"001: ", "l1\r"}, {"002: ", "l2\r"}, {"003: ", "/EXIT\r"}, {SELECT, "i\r"},
        {"Insert a line before which line #? (1 to 2, blank quits) => ", "2\r"},
        {"Enter line to be inserted before line 2 below:", "new\r"}},
       {"l1", "new", "l2"}},
      {"continue",
       {{"001: ", "first\r"}, {"002: ", "second\r"}, {"003: ", "third\r"}, {"004: ", "/EXIT\r"},
        {SELECT, "c\r"}, {"003: third", " more\r"}, {"004: ", "/ex\r"}},
       {"first", "second", "third more"}},
      {"abort", {{"001: ", "gone\r"}, {"002: ", "/EXIT\r"}, {SELECT, "a\r"}, {"Abort? Are you sure (Y/N) => ", "y\r"}},
       {}},
      {"edit part of a line",
       {{"001: ", "a bad line\r"}, {"002: ", "/EXIT\r"}, {SELECT, "e\r"},
        {"Edit which line (1-1, blank quits) => ", "1\r"}, {"a bad line", ""},
        {"Is this the line you wish to change? (Y/N) => ", "y\r"}, {"Enter Old Text => ", "bad\r"},
        {"Enter New Text => ", "good\r"}, {"a good line", ""}},
       {"a good line"}},
      {"replace a line",
       {{"001: ", "old one\r"}, {"002: ", "keep\r"}, {"003: ", "/EXIT\r"}, {SELECT, "r\r"},
        {"Replace which line (1-2, blank quits) => ", "1\r"},
        {"Is this the line you wish to replace? (Y/N) => ", "y\r"}, {"Enter Replacement line below:", "brand new\r"}},
       {"brand new", "keep"}},
      {"go", {{"001: ", "shown by go\r"}, {"002: ", "/EXIT\r"}, {SELECT, "g\r"}, {"shown by go", ""},
              {"Press ENTER", "\r"}},
       {"shown by go"}},
      // A word without blanks wraps at its 74th character, a word that
      // crosses it moves whole; /EXITS is text, an empty line a blank,
      // "/ E x" ends the input.
      {"typing",
       {{"001: ", std::string(74, 'x') + "tail\r"}, {"003: ", a70 + " crossing\r"}, {"005: ", "/EXITS\r"},
        {"006: ", "\r"}, {"007: ", "/ E x\r"}},
       {x73, "xtail", a70, "crossing", "/EXITS", " "}},
      // Other callers read the text: a NUL is dropped (the line goes on
      // after it), and so are 0xFF, other control bytes and escapes; a
      // cursor key's sequence is swallowed whole.
      {"control bytes",
       {{"001: ", std::string("ghi\0jkl\r", 8)},
        {"002: ", "a\xff" "b\x1b]0;t\x07" "c\x1b" "cd\x1b[1;31me\x05\x1b[Af\r"}, {"003: ", "/EXIT\r"}},
       {"ghijkl", "ab]0;tccdef"}},
  };
}

}  // namespace

TEST_F(EntryDemo, EachLineEditorCommandChangesTheTextAsItShould) {
  ASSERT_NO_FATAL_FAILURE(add_users([](user_rec& r) {
    plain_caller(r);
    set_field_letters(r.DISP_CMDS, "A");  // G is offered
  }));
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(to_message_menu(g));
  const std::vector<editor_case> table = cases();
  for (const editor_case& k : table) {
    SCOPED_TRACE(k.name);
    ASSERT_NO_FATAL_FAILURE(enter_to_2(g, k.name));
    for (const step_t& s : k.steps) ASSERT_TRUE(g.step(s.prompt, s.keys));
    if (!k.expected.empty()) {
      ASSERT_TRUE(g.step(SELECT, "s\r"));
      ASSERT_TRUE(g.step("Press ENTER", "\r"));
      ASSERT_TRUE(g.step("CC to (", "\r"));
    }
  }
  ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));

  std::vector<msg_rec> v = records();
  std::size_t at = 0;
  for (const editor_case& k : table) {
    SCOPED_TRACE(k.name);
    if (k.expected.empty()) {
      if (at < v.size()) {
        EXPECT_NE(field_text(v[at].SUBJECT), upper_text(k.name));
      }
      continue;
    }
    ASSERT_LT(at, v.size());
    EXPECT_EQ(field_text(v[at].SUBJECT), upper_text(k.name));
    std::string want;
    for (const std::string& l : k.expected) want += l + "\r\n";
    EXPECT_EQ(text_of(v[at]), want);
    ++at;
  }
  EXPECT_EQ(at, v.size());
}
