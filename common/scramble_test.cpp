/*
 * Checks the key byte and the XOR against worked values, then applies the XOR again to get the
 * input back.
 */
#include "common/scramble.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Scramble, KeyIsTheDigitSumOfTheSystemNumber) {
  EXPECT_EQ(digit_sum_key(1000000001), 2);
  // The largest 32-bit number: 4+2+9+4+9+6+7+2+9+5 is 57.
  EXPECT_EQ(digit_sum_key(4294967295u), 57);
  EXPECT_EQ(digit_sum_key(0), 0);
}

TEST(Scramble, AlternatingXorUsesTheKeyAndItsComplementAndUndoesItself) {
  unsigned char text[] = {0x00, 0x00, 0x41, 0x42, 0xFF};
  xor_alternating(text, sizeof text, 0x3C);
  const unsigned char scrambled[] = {0x3C, 0xC3, 0x7D, 0x81, 0xC3};
  EXPECT_EQ(std::memcmp(text, scrambled, sizeof text), 0);
  xor_alternating(text, sizeof text, 0x3C);
  const unsigned char plain[] = {0x00, 0x00, 0x41, 0x42, 0xFF};
  EXPECT_EQ(std::memcmp(text, plain, sizeof text), 0);
}
