// What of a caller's text reaches another caller's terminal.
#include "common/caller_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One input and the exact bytes expected back; the name is used as the label of a failed check.
struct shown_case {
  const char* name;
  std::string in, out;
};

TEST(CallerText, ColourAndCursorStayControlStringsResetsAndRequestsGo) {
  const std::string esc = "\x1b";
  // A cut sequence loses its own bytes but not the byte that cut it: ESC "[12" before CR LF leaves
  // the CR LF, and an unfinished title set ends at the line end. An 8-bit introducer loses just
  // its own byte, so 0x9B followed by "2J" leaves the letters "2J". Split literals such as "a\x9b"
  // "2J" end the hex escape, which would otherwise take in the digit 2. The NUL case gives its
  // length because a plain literal would stop at the zero.
  for (const shown_case& c : std::initializer_list<shown_case>{
           {"plain text and CR LF", "Hello there\r\n", "Hello there\r\n"},
           {"colour", esc + "[1;31mred" + esc + "[0m", esc + "[1;31mred" + esc + "[0m"},
           {"cursor movement", esc + "[10;5H" + esc + "[2A" + esc + "[3C" + esc + "[f" + esc + "[s" + esc + "[u",
            esc + "[10;5H" + esc + "[2A" + esc + "[3C" + esc + "[f" + esc + "[s" + esc + "[u"},
           {"clearing", esc + "[2J" + esc + "[K", esc + "[2J" + esc + "[K"},
           {"cursor save and restore", esc + "7x" + esc + "8", esc + "7x" + esc + "8"},
           {"title set ended by BEL", "a" + esc + "]0;owned\ab", "ab"},
           {"title set ended by ST", "a" + esc + "]2;owned" + esc + "\\b", "ab"},
           {"title set cut at the line end", "a" + esc + "]0;owned\r\nb", "a\r\nb"},
           {"device control string", "a" + esc + "Pq#0;2;0;0;0" + esc + "\\b", "ab"},
           {"privacy message and program command", esc + "^pm" + esc + "\\" + esc + "_apc\ax", "x"},
           {"terminal reset", "a" + esc + "cb", "ab"},
           {"identify request", "a" + esc + "Zb", "ab"},
           {"status and cursor reports", esc + "[5n" + esc + "[6nz", "z"},
           {"attribute requests", esc + "[c" + esc + "[0c" + esc + "[>c" + esc + "[=cz", "z"},
           {"window reports and modes", esc + "[21t" + esc + "[?1049h" + esc + "[4h" + esc + "[1;5rz", "z"},
           {"private colour-like form", esc + "[?1mz", "z"},
           {"character set selection", esc + "(0q" + esc + "#8z", "qz"},
           {"8-bit CSI and OSC", "a\x9b" "2J\x9d" "0;t\ab", "a2J0;t\ab"},
           {"8-bit DCS, ST, identify, PM, APC, SOS", "\x90\x9c\x9a\x9e\x9f\x98z", "z"},
           {"0xFF", "\xff\xff" "a\xff", "a"},
           {"answerback request, shifts and NUL", std::string("\x05\x0e\x0f\0a", 5), "a"},
           {"kept controls", "\a\b\t\f", "\a\b\t\f"},
           {"code page letters", "\x81\x84\x94\xe1", "\x81\x84\x94\xe1"},
           {"a lone escape at the end", "a" + esc, "a"},
           {"an escape before a control byte", esc + "\x01[6n", "[6n"},
           {"a sequence cut by a control byte", esc + "[12\r\n", "\r\n"},
           {"an escape escaping an escape", esc + esc + "[6n", ""},
       }) {
    EXPECT_EQ(shown_caller_text(c.in), c.out) << c.name;
    // Filtering the result again must change nothing, so that dropping one sequence can't join the
    // bytes around it into a new one. ESC, 0x01, "[6n" shows this: both control bytes go, and
    // "[6n" stays as harmless letters.
    EXPECT_EQ(shown_caller_text(c.out), c.out) << c.name << " (a second time)";
  }
}

// The last case differs from the full form: 0x9A to 0x9C, 0x90 and 0xFF are dropped there but kept
// here as letters of the code page.
TEST(CallerText, ColourOnlyFormKeepsColourAlone) {
  const std::string esc = "\x1b";
  for (const shown_case& c : std::initializer_list<shown_case>{
           {"colour", esc + "[1;31mred" + esc + "[0m", esc + "[1;31mred" + esc + "[0m"},
           {"clearing", "a" + esc + "[2J" + esc + "[Kb", "ab"},
           {"cursor movement", esc + "[10;5H" + esc + "[2A" + esc + "[3C" + esc + "[fx", "x"},
           {"cursor save and restore", esc + "[s" + esc + "7x" + esc + "8" + esc + "[u", "x"},
           {"title set", "a" + esc + "]0;x\ab", "ab"},
           {"key re-mapping", "a" + esc + "[65;66pb", "ab"},
           {"terminal reset", "a" + esc + "cb", "ab"},
           {"code page letters where 8-bit controls would be", "\x9a\x9b\x9c\x90\xff", "\x9a\x9b\x9c\x90\xff"},
       }) {
    EXPECT_EQ(shown_caller_colour_text(c.in), c.out) << c.name;
  }
}

TEST(CallerText, BytesKeptOnTheirOwn) {
  // 0x9B - 2 is 0x99, a kept byte between the dropped 0x98 and 0x9A.
  for (int b : {7, 8, 9, 10, 12, 13, 0x20, 0x41, 0x7E, 0x80, 0x9B - 2, 0xA0, 0xFE})
    EXPECT_TRUE(caller_text_byte_kept(static_cast<unsigned char>(b))) << b;
  // ESC counts as dropped here because the filter handles it as the start of a sequence before it
  // asks about single bytes.
  for (int b : {0, 5, 0x0E, 0x1B, 0x7F, 0x90, 0x98, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xFF})
    EXPECT_FALSE(caller_text_byte_kept(static_cast<unsigned char>(b))) << b;
}

}  // namespace
