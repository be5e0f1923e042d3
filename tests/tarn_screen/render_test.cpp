// What the console draws on a terminal, read back by libvterm, is the
// cell buffer: first the whole screen, then only the changed cells.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "platform/console_draw.h"

namespace {

// ANSI numbers colours with red in bit 0 and blue in bit 2, the PC attribute the other way round,
// so red and blue swap: ANSI 1 (red) becomes 4, ANSI 3 (yellow) becomes 6.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Term {
  VTerm* vt = vterm_new(25, 80);
  VTermScreen* screen;
  Term() {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Term() { vterm_free(vt); }
  void feed(const std::string& s) { vterm_input_write(vt, s.data(), s.size()); }
  platform::Cell cell(int r, int c) {
    VTermScreenCell vc;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &vc);
    // Default and non-indexed colours fall back to dflt, which makes an uncoloured cell 0x07, grey
    // on black.
    auto colour = [](const VTermColor& col, int dflt) {
      if (!VTERM_COLOR_IS_INDEXED(&col) || VTERM_COLOR_IS_DEFAULT_FG(&col) ||
          VTERM_COLOR_IS_DEFAULT_BG(&col))
        return dflt;
      return static_cast<int>(kAnsiToPc[col.indexed.idx & 7]);
    };
    // ESC[1;33;44m gives background 4 -> 1, foreground 3 -> 6 and bold 8, together 0x1E.
    int attr = (vc.attrs.blink ? 0x80 : 0) | (colour(vc.bg, 0) << 4) | colour(vc.fg, 7) |
               (vc.attrs.bold ? 8 : 0);
    // A cell never written has chars[0] == 0 and counts as a space.
    return {platform::unicode_to_cp437(vc.chars[0] ? vc.chars[0] : U' '),
            static_cast<std::uint8_t>(attr)};
  }
  std::pair<int, int> cursor() {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return {p.row, p.col};
  }
};

// ASSERT_EQ leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void expect_same(const platform::ScreenModel& s, Term& t) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      ASSERT_EQ(t.cell(r, c), s.cell(r, c)) << "row " << r << " col " << c;
  EXPECT_EQ(t.cursor(), std::make_pair(s.cursor_row(), s.cursor_col()));
}

TEST(Render, FullScreenThenChangesOnly) {
  platform::ScreenModel s;
  s.write_tty("\x1b[1;33;44m\xC9\xCD\xCD\xBB\x1b[0m plain \x1b[5;31mblink\x1b[0m\r\n\xB0\xB1\xB2\xDB");
  s.set_cell(24, 79, {'Z', 0x1F});  // the bottom right corner must not scroll the terminal
  s.set_cursor(10, 3);
  // The same view goes into each render_changes call; the later, smaller outputs depend on what
  // the earlier calls drew.
  platform::TerminalView view;
  platform::CursorType type;
  Term t;
  t.feed(platform::render_changes(s, type, view, true));
  ASSERT_NO_FATAL_FAILURE(expect_same(s, t));

  std::string again = platform::render_changes(s, type, view, true);
  EXPECT_EQ(again, "");  // nothing changed, nothing drawn

  s.set_cell(3, 3, {'x', 0x02});
  s.set_cursor(20, 0);
  std::string diff = platform::render_changes(s, type, view, true);
  // One cell and a cursor move must stay far below a redraw of 2000 cells.
  EXPECT_LT(diff.size(), 40u);
  t.feed(diff);
  ASSERT_NO_FATAL_FAILURE(expect_same(s, t));

  type.attr = -1;
  diff = platform::render_changes(s, type, view, true);
  EXPECT_NE(diff.find("\x1b[?25l"), std::string::npos);
}

}  // namespace
