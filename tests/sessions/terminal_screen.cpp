/*
 * Feeds a program's pseudo-terminal output to a libvterm emulator and reads the resulting cells
 * back as UTF-8 text. update() passes on just the bytes that came since the last look, counted in
 * seen_; the row readers see the emulator as update() left it. shows() repeats both steps until
 * the text appears or the time is up.
 */
#include "tests/sessions/terminal_screen.h"

#include <vterm.h>

#include "platform/test_support.h"

namespace demo {

namespace {

// Encodes one code point in one to four bytes; U+2500, for example, takes the third branch and
// becomes E2 94 80.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

TerminalScreen::TerminalScreen(const platform::PtySession& s, int rows, int cols)
    : s_(s), vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::update() {
  // The total and the kept tail taken as one: read again while output comes.
  std::size_t total = 0;
  std::string out;
  for (int tries = 0; tries < 100; ++tries) {
    total = s_.output_total();
    out = s_.output();
    if (s_.output_total() == total) break;
  }
  // With seen_ at 1000, a total of 5000 and 3000 bytes kept, fresh is 4000 and is cut to 3000;
  // seen_ still moves on to 5000.
  std::size_t fresh = total - seen_;
  if (fresh > out.size()) fresh = out.size();  // more than the tail: what is kept
  std::string_view part = std::string_view(out).substr(out.size() - fresh);
  if (!part.empty()) vterm_input_write(vt_, part.data(), part.size());
  seen_ = total;
}

std::string TerminalScreen::row(int r) {
  VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string line;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
    if (cell.width == 0) continue;  // the right half of a wide character
    // A cell never written holds 0 and becomes a blank, which keeps later text in its column. Only
    // the cell's first code point is used, so combining marks are dropped.
    append_utf8(line, cell.chars[0] ? cell.chars[0] : U' ');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string TerminalScreen::text() {
  std::string all;
  for (int r = 0; r < rows_; ++r) all += row(r) + "\n";
  return all;
}

int TerminalScreen::rows_with(std::string_view want) {
  int n = 0;
  for (int r = 0; r < rows_; ++r)
    if (row(r).find(want) != std::string::npos) ++n;
  return n;
}

bool TerminalScreen::shows(std::string_view want, int ms) {
  return platform::testing::wait_until(
      [&] {
        update();
        return rows_with(want) > 0;
      },
      ms);
}

}  // namespace demo
