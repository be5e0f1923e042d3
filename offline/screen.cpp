/*
 * Turns text, colours and cursor moves into ANSI sequences, and builds line and yes/no prompts out
 * of single keys. Text goes through out to the console's vio_wrt_tty. Input climbs from key
 * through char_key to input_line and yes_no, so an InputEnded thrown by key passes out of all of
 * them.
 */
#include "offline/screen.h"

#include <cstdarg>

#include "common/text.h"

namespace offline {

std::string ansi_color(int fg, int bg) {
  static constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  bool bright = (fg & 8) != 0, blink = (fg & 16) != 0;
  std::string s;
  // Bright and blink go off only by a reset, so it comes first unless both are wanted. Colour 12
  // is bright plus 4, which maps to ANSI 1: reset, bright, then 31;40.
  if (!(bright && blink)) s += "\x1b[0m";
  if (blink) s += "\x1b[5m";
  if (bright) s += "\x1b[1m";
  s += str_printf("\x1b[%d;%dm", 30 + ANSI_OF_PC[fg & 7], 40 + ANSI_OF_PC[bg & 7]);
  return s;
}

void Screen::out(std::string_view text) const { platform::vio_wrt_tty(text); }

void Screen::outf(const char* fmt, ...) const {
  std::va_list ap;
  va_start(ap, fmt);
  std::string s = str_vprintf(fmt, ap);
  va_end(ap);
  out(s);
}

void Screen::color(int fg) const { out(ansi_color(fg)); }
void Screen::clear() const { out("\x1b[2J\x1b[H"); }
void Screen::move(int row, int col) const { outf("\x1b[%d;%dH", row, col); }
void Screen::bell() const { platform::dos_beep(1000, 100); }

platform::KeyInfo Screen::key() const {
  platform::KeyInfo k;
  if (!keys_(k)) throw InputEnded{};
  return k;
}

char Screen::char_key() const {
  for (;;) {
    platform::KeyInfo k = key();
    if (k.ch != 0 && k.ch != 0xE0) return static_cast<char>(k.ch);
  }
}

std::string Screen::input_line(std::size_t n) const {
  std::string s;
  for (;;) {
    char c = char_key();
    if (c == '\r') return s;
    if (c == '\n') continue;
    if (c == '\b' || c == 0x7F) {
      if (!s.empty()) {
        s.pop_back();
        out("\b \b");
      }
      continue;
    }
    // Dropped before the N = 1 return below, so neither key counts as the answer.
    if (c == '\t' || c == 0x1B) continue;
    if (s.size() < n) {
      s += c;
      out(std::string_view(&c, 1));
    }
    if (n == 1) return s;
  }
}

char Screen::yes_no() const {
  for (;;) {
    char c = to_upper(char_key());
    if (c == 'Y' || c == 'N') {
      out(std::string_view(&c, 1));
      return c;
    }
  }
}

}  // namespace offline
