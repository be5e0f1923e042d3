#pragma once
// The scrambling of stored texts and of the old password form: a key byte
// from the system number and an alternating XOR with it.
#include <cstddef>
#include <cstdint>

// The key byte: the sum of the decimal digits of the system number, in 8
// bits.
[[nodiscard]] std::uint8_t digit_sum_key(std::uint32_t serial);

// XORs the bytes with KEY, ~KEY, KEY, ... in turn; applying it twice gives
// the bytes back.
void xor_alternating(void* data, std::size_t len, std::uint8_t key);
