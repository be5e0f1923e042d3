#pragma once
// Text in the fixed byte arrays of the stored records: a read never runs
// past the field, even when a damaged record holds no terminator; a write
// always terminates, zero-fills behind and cuts what does not fit.
#include <cstddef>
#include <cstring>
#include <string_view>

// The text of a field: up to its first zero byte, never past the field.
template <std::size_t N>
[[nodiscard]] inline std::string_view field_text(const char (&field)[N]) {
  const void* z = std::memchr(field, 0, N);
  return {field, z ? static_cast<std::size_t>(static_cast<const char*>(z) - field) : N};
}

// Stores TEXT cut to N-1 characters; false when it had to be cut.
template <std::size_t N>
inline bool set_field_text(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
  return n == text.size();
}

// Stores a list of up to N letters, zero-ended only when shorter; false
// when it had to be cut.
template <std::size_t N>
inline bool set_field_letters(char (&field)[N], std::string_view letters) {
  std::size_t n = letters.size() < N ? letters.size() : N;
  std::memcpy(field, letters.data(), n);
  std::memset(field + n, 0, N - n);
  return n == letters.size();
}
