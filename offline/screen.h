#pragma once
// What quill shows and reads: ANSI text written into the console's
// screen, keys from its keyboard.  Input that has ended ends the program
// (InputEnded), rather than being waited on for ever.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace offline {

struct InputEnded {};

// The source of keys: false when no key will come again.
using KeySource = std::function<bool(platform::KeyInfo&)>;

class Screen {
 public:
  explicit Screen(KeySource keys) : keys_(std::move(keys)) {}

  void out(std::string_view text) const;
  void outf(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // PC colour 0 to 31 on black.
  void color(int fg) const;
  void clear() const;
  void move(int row, int col) const;  // 1-based
  void bell() const;

  // The next key; throws InputEnded.
  [[nodiscard]] platform::KeyInfo key() const;
  // The next key with a character, extended keys skipped.
  [[nodiscard]] char char_key() const;
  // Up to N characters, echoed; Enter ends, Backspace erases; with N = 1
  // the first key returns at once.
  [[nodiscard]] std::string input_line(std::size_t n) const;
  // One key answered Y or N (a leading blank skipped, upper-cased), echoed.
  [[nodiscard]] char yes_no() const;
  // One key, not echoed.
  void wait_key() const { (void)key(); }

 private:
  KeySource keys_;
};

// The escape sequence of a PC colour (ansi_color).
[[nodiscard]] std::string ansi_color(int fg, int bg = 0);

}  // namespace offline
