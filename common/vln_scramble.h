#pragma once
// The .vln base files (msgbase.vln, filebase.vln) store every byte of
// every record XORed with one fixed byte, the same for all of them and for
// every program that reads or writes them.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/record_file.h"

inline constexpr std::uint8_t VLN_SCRAMBLE_BYTE = 0xA7;

// Scrambles or unscrambles (the same step both ways) LEN bytes in place.
inline void vln_scramble(void* data, std::size_t len) {
  auto* p = static_cast<std::uint8_t*>(data);
  for (std::size_t i = 0; i < len; ++i) p[i] ^= VLN_SCRAMBLE_BYTE;
}

template <class T>
inline void vln_scramble(T& rec) {
  static_assert(std::is_trivially_copyable_v<T>);
  vln_scramble(&rec, sizeof rec);
}

// Base N (1-255) of a .vln file: record N - 1, unscrambled.  ERROR_HANDLE_EOF
// when the file holds no whole record for it (base 0 has none).
template <class T>
[[nodiscard]] inline rc_t read_vln_base(const RecordFile<T>& file, std::uint32_t base, T& out) {
  if (base == 0) return platform::ERROR_HANDLE_EOF;
  rc_t rc = file.read(base - 1, out);
  if (rc == 0) vln_scramble(out);
  return rc;
}

// Writes REC as base N (1-255), scrambled; REC itself is left as it was.
template <class T>
[[nodiscard]] inline rc_t write_vln_base(RecordFile<T>& file, std::uint32_t base, const T& rec) {
  if (base == 0) return platform::ERROR_INVALID_PARAMETER;
  T stored = rec;
  vln_scramble(stored);
  return file.write(base - 1, stored);
}
