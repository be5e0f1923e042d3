// Terminal bytes to PC keys: plain characters with their scan codes,
// and the escape sequences of arrows, editing and function keys as
// extended keys (character 0).
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {

namespace {

constexpr std::uint8_t kUnshiftedRow[] = "1234567890-=";     // scans 2..13
constexpr std::uint8_t kTopRow[] = "qwertyuiop[]";           // 16..27
constexpr std::uint8_t kHomeRow[] = "asdfghjkl;'`";          // 30..41
constexpr std::uint8_t kBottomRow[] = "zxcvbnm,./";          // 44..53
constexpr std::uint8_t kShiftedRow[] = "!@#$%^&*()_+";
constexpr std::uint8_t kShiftedTop[] = "QWERTYUIOP{}";
constexpr std::uint8_t kShiftedHome[] = "ASDFGHJKL:\"~";
constexpr std::uint8_t kShiftedBottom[] = "ZXCVBNM<>?";

int find_in(const std::uint8_t* row, std::uint8_t ch) {
  for (int i = 0; row[i]; ++i)
    if (row[i] == ch) return i;
  return -1;
}

KeyInfo ext(std::uint8_t scan) { return KeyInfo{0, scan}; }

// Scan code of a "CSI n ~" key, 0 when unknown.
std::uint8_t tilde_key(int n) {
  switch (n) {
    case 1: case 7: return SCAN_HOME;
    case 2: return SCAN_INS;
    case 3: return SCAN_DEL;
    case 4: case 8: return SCAN_END;
    case 5: return SCAN_PGUP;
    case 6: return SCAN_PGDN;
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(SCAN_F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(SCAN_F1 + 5 + n - 17);
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    default: return 0;
  }
}

// Scan code of a final letter of "CSI ... X" or "ESC O X", 0 when unknown.
std::uint8_t letter_key(char f) {
  switch (f) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P': return SCAN_F1;
    case 'Q': return SCAN_F1 + 1;
    case 'R': return SCAN_F1 + 2;
    case 'S': return SCAN_F1 + 3;
    default: return 0;
  }
}

// The scan code of a key pressed with Shift, Alt or Ctrl, as the PC
// keyboard reports it; `mod` is the terminal's modifier parameter
// (2 Shift, 3 Alt, 5 Ctrl, combinations above).
std::uint8_t with_modifier(std::uint8_t scan, int mod) {
  if (mod < 2) return scan;
  bool ctrl = mod >= 5, alt = !ctrl && (mod == 3 || mod == 4);
  if (scan >= SCAN_F1 && scan <= SCAN_F10)
    return static_cast<std::uint8_t>(scan + (ctrl ? 35 : alt ? 45 : 25));
  if (scan == SCAN_F11 || scan == SCAN_F12)
    return static_cast<std::uint8_t>(scan + (ctrl ? 4 : alt ? 6 : 2));
  if (!ctrl) return scan;
  switch (scan) {
    case SCAN_LEFT: return 115;
    case SCAN_RIGHT: return 116;
    case SCAN_END: return 117;
    case SCAN_PGDN: return 118;
    case SCAN_HOME: return 119;
    case SCAN_PGUP: return 132;
    case SCAN_UP: return 141;
    case SCAN_DOWN: return 145;
    case SCAN_INS: return 146;
    case SCAN_DEL: return 147;
    default: return scan;
  }
}

// Length of the escape sequence at the start of `s` (0 = incomplete) and
// the key it stands for (scan 0 = none).
std::size_t escape_length(const std::string& s, KeyInfo& key) {
  key = KeyInfo{};
  if (s.size() < 2) return 0;
  if (s[1] == 'O') {
    if (s.size() < 3) return 0;
    key = ext(letter_key(s[2]));
    return 3;
  }
  if (s[1] != '[') {
    key = KeyInfo{27, 1};  // Esc, the next byte is a key of its own
    return 1;
  }
  std::size_t i = 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 &&
         static_cast<unsigned char>(s[i]) < 0x40)
    ++i;
  if (i >= s.size()) return i > 16 ? i : 0;
  char final = s[i];
  std::size_t semi = s.find(';', 2);
  int mod = semi != std::string::npos && semi < i ? std::atoi(s.c_str() + semi + 1) : 1;
  std::uint8_t scan = 0;
  if (final == '~') scan = tilde_key(std::atoi(s.c_str() + 2));
  else if (final == 'Z') scan = 15;  // shift-tab
  else scan = letter_key(final);
  key = ext(scan == 0 || scan == 15 ? scan : with_modifier(scan, mod));
  return i + 1;
}

// Length of the UTF-8 sequence that starts with byte b.
std::size_t utf8_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::uint8_t scan_code_of(std::uint8_t ch) {
  struct Row { const std::uint8_t* plain; const std::uint8_t* shifted; int first; };
  const Row rows[] = {{kUnshiftedRow, kShiftedRow, 2}, {kTopRow, kShiftedTop, 16},
                      {kHomeRow, kShiftedHome, 30}, {kBottomRow, kShiftedBottom, 44}};
  if (ch >= 1 && ch <= 26 && ch != 8 && ch != 9 && ch != 13)
    return scan_code_of(static_cast<std::uint8_t>('a' + ch - 1));
  switch (ch) {
    case 27: return 1;
    case 8: case 127: return 14;
    case 9: return 15;
    case 13: return 28;
    case ' ': return 57;
    case '\\': case '|': return 43;
    default: break;
  }
  for (const Row& r : rows) {
    int i = find_in(r.plain, ch);
    if (i < 0) i = find_in(r.shifted, ch);
    if (i >= 0) return static_cast<std::uint8_t>(r.first + i);
  }
  return 0;
}

void decode_keys(std::string& bytes, std::vector<KeyInfo>& keys, bool at_end) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[pos]);
    if (b == 0x1B) {
      KeyInfo key;
      std::string rest = bytes.substr(pos);
      std::size_t n = escape_length(rest, key);
      if (n == 0) {
        if (!at_end) break;
        key = KeyInfo{27, 1};
        n = rest.size() == 1 ? 1 : rest.size();
      }
      if (key.scan != 0) keys.push_back(key);
      pos += n;
      continue;
    }
    if (b >= 0x80) {
      std::size_t n = utf8_length(b);
      if (pos + n > bytes.size()) {
        if (!at_end) break;
        n = bytes.size() - pos;
      }
      char32_t u = n == 1 ? b : b & (0x7F >> n);
      for (std::size_t k = 1; k < n; ++k) u = (u << 6) | (bytes[pos + k] & 0x3F);
      keys.push_back(KeyInfo{unicode_to_cp437(u), 0});
      pos += n;
      continue;
    }
    std::uint8_t ch = b == 0x7F ? 8 : b;  // the terminal's backspace
    keys.push_back(KeyInfo{ch, scan_code_of(ch)});
    ++pos;
  }
  bytes.erase(0, pos);
}

}  // namespace platform
