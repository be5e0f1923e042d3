/*
 * Derives a one-byte key from a number's decimal digits, and XORs a buffer in place with that key
 * and its complement.
 */
#include "common/scramble.h"

#include <string>

std::uint8_t digit_sum_key(std::uint32_t serial) {
  unsigned sum = 0;
  for (char c : std::to_string(serial)) sum += static_cast<unsigned>(c - '0');
  return static_cast<std::uint8_t>(sum % 256);
}

void xor_alternating(void* data, std::size_t len, std::uint8_t key) {
  auto* p = static_cast<std::uint8_t*>(data);
  for (std::size_t i = 0; i < len; ++i)
    p[i] ^= (i % 2 == 0) ? key : static_cast<std::uint8_t>(~key);
}
