#include "common/caller_text.h"

#include <cstring>

namespace {

constexpr unsigned char ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A, C1_ST = 0x9C;

// CSI finals that only draw: colour, cursor movement, erasing, saving and
// restoring the cursor.  Requests (n, c, t...) and modes (h, l, r...) go.
constexpr char KEPT_CSI_FINALS[] = "mABCDEFGHfJKsu";
// Colour only: for text drawn into a screen the reader's program owns.
constexpr char COLOUR_CSI_FINALS[] = "m";

bool is_param(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

unsigned char at(std::string_view t, std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0; }

// The CSI that starts at I (ESC '['): appended to OUT when it only draws.
// The position after it; a sequence cut short ends before the byte that
// cut it, which is then handled on its own.
std::size_t control_sequence(std::string_view t, std::size_t i, std::string& out, const char* kept) {
  std::size_t j = i + 2;
  bool private_form = false;
  while (j < t.size() && is_param(at(t, j))) {
    unsigned char p = at(t, j++);
    if (p == '<' || p == '=' || p == '>' || p == '?') private_form = true;
  }
  bool intermediates = false;
  while (j < t.size() && is_intermediate(at(t, j))) {
    ++j;
    intermediates = true;
  }
  if (j >= t.size() || !is_final(at(t, j))) return j;
  const char final_byte = t[j];
  if (!private_form && !intermediates && std::strchr(kept, final_byte) != nullptr)
    out.append(t.substr(i, j + 1 - i));
  return j + 1;
}

// A control string whose body begins at START: dropped with its terminator.  It ends at BEL or ST, or before a line end; CAN
// and SUB cancel it.
std::size_t control_string(std::string_view t, std::size_t start) {
  for (std::size_t j = start; j < t.size(); ++j) {
    unsigned char c = at(t, j);
    if (c == BEL || c == C1_ST || c == CAN || c == SUB) return j + 1;
    if (c == ESC && at(t, j + 1) == '\\') return j + 2;
    if (c == '\r' || c == '\n') return j;
  }
  return t.size();
}

// The escape at I; the position after what it took.
std::size_t escape(std::string_view t, std::size_t i, std::string& out, bool colour_only) {
  if (i + 1 >= t.size()) return t.size();
  unsigned char n = at(t, i + 1);
  if (n == '[') return control_sequence(t, i, out, colour_only ? COLOUR_CSI_FINALS : KEPT_CSI_FINALS);
  if (n == ']' || n == 'P' || n == 'X' || n == '^' || n == '_') return control_string(t, i + 2);
  if (n == '7' || n == '8') {  // save and restore the cursor
    if (!colour_only) out.append(t.substr(i, 2));
    return i + 2;
  }
  if (is_intermediate(n)) {  // character sets, line sizes, alignment tests
    std::size_t j = i + 1;
    while (j < t.size() && is_intermediate(at(t, j))) ++j;
    return j < t.size() && at(t, j) >= 0x30 && at(t, j) <= 0x7E ? j + 1 : j;
  }
  if (n >= 0x30 && n <= 0x7E) return i + 2;  // ESC c, ESC Z, keypad modes...
  return i + 1;  // a lone ESC before a control or 8-bit byte
}

}  // namespace

bool caller_text_byte_kept(unsigned char c) {
  if (c < 0x20) return c == BEL || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  if (c == 0x7F || c == 0xFF) return false;
  // The 8-bit introducers of DCS, SOS, the identify request, CSI, ST, OSC, PM and APC.
  return !(c == 0x90 || c == 0x98 || (c >= 0x9A && c <= 0x9F));
}

namespace {

std::string shown_text(std::string_view text, bool colour_only) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = at(text, i);
    if (c == ESC) {
      i = escape(text, i, out, colour_only);
      continue;
    }
    // Drawn into cells, every 8-bit byte is a letter of the code page.
    if (caller_text_byte_kept(c) || (colour_only && c >= 0x80)) out += static_cast<char>(c);
    ++i;
  }
  return out;
}

}  // namespace

std::string shown_caller_text(std::string_view text) { return shown_text(text, false); }

std::string shown_caller_colour_text(std::string_view text) { return shown_text(text, true); }
