// The console's screen model against libvterm: the same bytes must give
// the same cells.  The inputs keep to what both agree on: the PC console
// wraps at once past the last column where a VT100 waits for the next
// character, and its "erase display" also homes the cursor, so inputs
// never fill a line to its last column and follow ESC[2J with ESC[H.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "platform/console_screen.h"

namespace {

using platform::ScreenModel;

constexpr int kRows = 25, kCols = 80;
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct VTermBox {
  VTerm* vt = vterm_new(kRows, kCols);
  VTermScreen* screen;
  VTermBox() {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~VTermBox() { vterm_free(vt); }
  void feed(const std::string& cp437) {
    std::string utf8;  // CP437 bytes outside sequences, as a UTF-8 terminal gets them
    for (char ch : cp437) {
      auto c = static_cast<std::uint8_t>(ch);
      if (c >= 0x80) utf8 += platform::cp437_to_utf8(c);
      else utf8.push_back(ch);
    }
    vterm_input_write(vt, utf8.data(), utf8.size());
  }
};

int pc_colour(const VTermColor& c, int dflt) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return dflt;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  return (c.indexed.idx & 8) | kAnsiToPc[c.indexed.idx & 7];
}

// The differences between the two screens, as text ("" when none).
std::string compare(const ScreenModel& ours, VTermBox& vt) {
  std::string diffs;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell vc;
      vterm_screen_get_cell(vt.screen, VTermPos{r, c}, &vc);
      char32_t vch = vc.chars[0] == 0 ? U' ' : vc.chars[0];
      platform::Cell oc = ours.cell(r, c);
      int fg = pc_colour(vc.fg, 7), bg = pc_colour(vc.bg, 0);
      if (vc.attrs.reverse) std::swap(fg, bg);
      if (vc.attrs.bold) fg |= 8;
      int vattr = (vc.attrs.blink ? 0x80 : 0) | (bg << 4) | fg;
      bool blank = vch == U' ';
      bool same = platform::cp437_to_unicode(oc.ch) == vch &&
                  (blank ? ((oc.attr >> 4) & 7) == bg : oc.attr == vattr);
      if (!same && diffs.size() < 400)
        diffs.append("(").append(std::to_string(r) + "," + std::to_string(c) + ") ours '" +
                 std::string(1, static_cast<char>(oc.ch)) + "'/" + std::to_string(oc.attr) +
                 " vterm U+" + std::to_string(vch) + "/" + std::to_string(vattr) + "; ");
    }
  }
  return diffs;
}

std::string vterm_cursor(VTermBox& vt) {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt.vt), &p);
  return std::to_string(p.row) + "," + std::to_string(p.col);
}

struct Case {
  const char* name;
  std::string bytes;
};

const Case kCases[] = {
    {"text and line ends", "Hello\r\nWorld\r\n\r\n  third line\rX\n"},
    {"positions", "\x1b[5;10HA\x1b[10;1fB\x1b[HC\x1b[25;70HD\x1b[;5HE\x1b[3H F"},
    {"relative moves", "\x1b[10;10H*\x1b[3A1\x1b[2B2\x1b[5C3\x1b[4D4\x1b[A5\x1b[99A6\x1b[99D7"},
    {"moves clamp at the edges", "\x1b[99;99H\x1b[10Dz\x1b[99B\x1b[20Dy\x1b[0;0Hx"},
    {"erase in line", "\x1b[2;1HAAAAAAAAAAAAAAAAAAAA\x1b[2;10H\x1b[K"
                      "\x1b[3;1HBBBBBBBBBBBBBBBBBBBB\x1b[3;10H\x1b[1K"
                      "\x1b[4;1HCCCCCCCCCCCCCCCCCCCC\x1b[4;10H\x1b[2K"},
    {"erase in display", "\x1b[1;1Htop\x1b[12;1Hmiddle line\x1b[24;1Hbottom\x1b[12;4H\x1b[J"
                         "\x1b[20;1Hlater\x1b[1;2H\x1b[1J"},
    {"clear and home", "junk\r\nmore junk\x1b[2J\x1b[Hclean"},
    {"colours", "\x1b[1;33;44mYellow on blue\x1b[0m plain \x1b[31mred\x1b[5;32m blink green"
                "\x1b[22m dim\x1b[25m steady\x1b[0;1;37;41m white on red\x1b[0m"},
    {"coloured erase", "\x1b[44m\x1b[2J\x1b[H\x1b[33mtext\x1b[5;1H\x1b[42m\x1b[K\x1b[0m"},
    {"save and restore", "\x1b[5;5HA\x1b" "7\x1b[10;10HB\x1b" "8C"},
    {"tab and backspace", "a\tb\tc\r\n\tx\b\by\r\n1234567\tZ"},
    {"scrolling", [] {
       std::string s;
       for (int i = 0; i < 40; ++i) s += "line " + std::to_string(i) + "\r\n";
       return s;
     }()},
    {"long line wraps", std::string(85, 'w') + "\r\nnext"},
    {"box characters", "\x1b[1;35m\xC9\xCD\xCD\xCD\xBB\r\n\xBA x \xBA\r\n\xC8\xCD\xCD\xCD\xBC"
                       "\x1b[0m \xB0\xB1\xB2\xDB \x82\x9B\xE1"},
    {"split sequence", "\x1b[1;3"},  // completed below by the same feed
};

TEST(ScreenModelVsVterm, TableOfInputsGiveTheSameCells) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScreenModel ours(kRows, kCols);
    VTermBox vt;
    std::string bytes = c.bytes;
    if (std::string(c.name) == "split sequence") {
      ours.write_tty(bytes);
      ours.write_tty("1mgreen\x1b[0m");
      vt.feed(bytes + "1mgreen\x1b[0m");
    } else {
      ours.write_tty(bytes);
      vt.feed(bytes);
    }
    EXPECT_EQ(compare(ours, vt), "");
    EXPECT_EQ(std::to_string(ours.cursor_row()) + "," + std::to_string(ours.cursor_col()),
              vterm_cursor(vt));
  }
}

// Random screens from cursor positions, erases, colours and short texts
// that never reach the last column.
TEST(ScreenModelVsVterm, RandomScreensGiveTheSameCells) {
  std::mt19937 rng(4711);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    for (int step = 0; step < 60; ++step) {
      switch (pick(0, 6)) {
        case 0: bytes += "\x1b[" + std::to_string(pick(1, 25)) + ";" + std::to_string(pick(1, 70)) + "H"; break;
        case 1: bytes += "\x1b[" + std::to_string(pick(0, 2)) + "K"; break;
        case 2: bytes += "\x1b[" + std::to_string(pick(0, 1)) + "J"; break;
        case 3: bytes += "\x1b[" + std::to_string(pick(0, 1)) + ";" + std::to_string(pick(30, 37)) +
                         ";" + std::to_string(pick(40, 47)) + "m"; break;
        case 4: bytes += "\x1b[" + std::to_string(pick(1, 5)) + "ABD"[pick(0, 2)]; break;
        default: {
          int n = pick(1, 8);
          for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(pick(0x21, 0x7E)));
          bytes += "\x1b[" + std::to_string(pick(1, 25)) + ";" + std::to_string(pick(1, 70)) + "H";
        }
      }
    }
    ScreenModel ours(kRows, kCols);
    VTermBox vt;
    ours.write_tty(bytes);
    vt.feed(bytes);
    ASSERT_EQ(compare(ours, vt), "") << "round " << round;
  }
}

// libvterm leaves out the PC console's ESC[s and ESC[u.
TEST(ScreenModel, SaveAndRestoreCursorWithCsi) {
  ScreenModel ours(kRows, kCols);
  ours.write_tty("\x1b[5;5HA\x1b[s\x1b[10;10HB\x1b[uC");
  EXPECT_EQ(ours.row_text(4).substr(4, 2), "AC");
  EXPECT_EQ(ours.cell(9, 9).ch, 'B');
  EXPECT_EQ(ours.cursor_row(), 4);
  EXPECT_EQ(ours.cursor_col(), 6);
}

// Past the last column the PC console moves on at once, and at the
// bottom right it scrolls.
TEST(ScreenModel, WrapsAtOnceAndScrollsAtTheBottomRight) {
  ScreenModel ours(kRows, kCols);
  ours.write_tty("top");
  ours.write_tty("\x1b[25;80HZ");
  EXPECT_EQ(ours.cursor_row(), 24);
  EXPECT_EQ(ours.cursor_col(), 0);
  EXPECT_EQ(ours.cell(23, 79).ch, 'Z');
  EXPECT_EQ(ours.row_text(0), std::string(kCols, ' '));
  ours.write_tty("\x1b[2J");
  EXPECT_EQ(ours.cursor_row(), 0);
  EXPECT_EQ(ours.cursor_col(), 0);
}

}  // namespace
