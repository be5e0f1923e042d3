/*
 * Turns call-back lines into records of a length byte and text, XORed with three key bytes, and
 * back. The keys are derived from the system number, and a list must be read with the keys it was
 * written with. Whole lists are handled record by record, and reading stops at the first one that
 * does not fit.
 */
#include "common/callback_list.h"

#include <algorithm>
#include <cstdio>

callback_keys callback_keys_for(std::uint32_t serial) {
  // Each key byte mixes all four bytes of the number, so systems whose
  // numbers differ in one byte only still get three different keys.
  std::uint32_t h = serial * 2654435761u;
  // A product's low byte depends only on the number's low byte; the shift brings higher bits down
  // into it.
  h ^= h >> 15;
  callback_keys k{};
  k.length_key = static_cast<std::uint8_t>((h & 0xFF) ^ 0xA5);
  k.text_key[0] = static_cast<std::uint8_t>(((h >> 8) & 0xFF) ^ 0x3C);
  k.text_key[1] = static_cast<std::uint8_t>(((h >> 16) & 0xFF) ^ 0xC3);
  return k;
}

namespace {

// The same XOR scrambles and unscrambles. Callers pass the text without its length byte, so the
// turns start at text_key[0].
void scramble_text(char* p, std::size_t n, const callback_keys& keys) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(p[i] ^ keys.text_key[i % 2]);
}

}  // namespace

std::string encode_callback_line(std::string_view line, const callback_keys& keys) {
  std::size_t n = std::min(line.size(), CALLBACK_TEXT_MAX);
  std::string out(1, static_cast<char>(static_cast<std::uint8_t>(n) ^ keys.length_key));
  out.append(line.substr(0, n));
  scramble_text(out.data() + 1, n, keys);
  return out;
}

bool read_callback_line(std::string_view bytes, std::size_t& pos, const callback_keys& keys, std::string& line) {
  if (pos >= bytes.size()) return false;
  std::size_t n = static_cast<std::uint8_t>(bytes[pos]) ^ keys.length_key;
  // A length of 5 with 4 bytes left fails here, before pos or line is changed.
  if (bytes.size() - pos - 1 < n) return false;
  line.assign(bytes.substr(pos + 1, n));
  scramble_text(line.data(), n, keys);
  pos += 1 + n;
  return true;
}

std::string encode_callback_list(const std::vector<std::string>& lines, const callback_keys& keys) {
  std::string out;
  for (const std::string& l : lines) out += encode_callback_line(l, keys);
  return out;
}

std::vector<std::string> decode_callback_list(std::string_view bytes, const callback_keys& keys) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::string l; read_callback_line(bytes, pos, keys, l);) lines.push_back(l);
  return lines;
}

bool callback_line_names(std::string_view line, std::uint32_t id) {
  std::string squeezed;
  for (char c : line)
    if (c != ' ') squeezed += c;
  // The longest head, "/4294967295:", is 12 characters and fits.
  char head[16];
  std::snprintf(head, sizeof head, "/%lu:", static_cast<unsigned long>(id));
  return squeezed.starts_with(head);
}
