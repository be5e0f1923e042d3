/*
 * Checks both forms of the password field through the public functions: the hashed form by storing
 * and verifying, the old one by scrambling fields by hand, and the empty field by showing that
 * nothing typed matches it.
 */
#include "common/password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t SERIAL = 1000000001;  // key byte 2

// Unscrambles a copy, so the field under test stays as it was. strnlen stops at 20 because a
// full-length password has no zero among those bytes.
std::string clear_of(const password_field& field, std::uint32_t serial) {
  password_field f;
  std::memcpy(f, field, sizeof f);
  unscramble_pw(f, serial);
  return std::string(f, strnlen(f, 20));
}

}  // namespace

TEST(Password, TheStoredFormIsASaltedHashCheckedWithoutRegardToCase) {
  password_field a, b;
  ASSERT_TRUE(store_pw(a, "Secret"));
  ASSERT_TRUE(store_pw(b, "Secret"));
  EXPECT_TRUE(pw_is_hashed(a));
  EXPECT_EQ(a[20], 1);
  // Bytes 0-19 cover salt and hash; byte 20 is equal in both.
  EXPECT_NE(std::memcmp(a, b, 20), 0) << "the same password under two salts";
  for (const char* typed : {"Secret", "SECRET", "secret"})
    EXPECT_EQ(verify_pw(a, typed, SERIAL), pw_check::MATCH) << typed;
  // One character short, one too many, nothing, and a trailing space, which is not trimmed.
  for (const char* typed : {"Secre", "Secrets", "", "Secret "})
    EXPECT_EQ(verify_pw(a, typed, SERIAL), pw_check::NO_MATCH) << typed;
  // Whatever the system number, the scrambler gets no password back.
  for (std::uint32_t serial : {0u, SERIAL, 4294967295u})
    EXPECT_EQ(clear_of(a, serial).find("SECRET"), std::string::npos);
}

TEST(Password, AnOldScrambledPasswordIsAcceptedAsTheOldForm) {
  for (std::size_t len = 1; len <= 20; ++len) {
    password_field f{};
    std::string pw(len, 'a');
    pw[0] = 'Q';
    std::memcpy(f, pw.data(), len);
    // A nonzero leftover, to show that scramble_pw clears byte 20 itself.
    f[20] = 7;
    scramble_pw(f, SERIAL);
    EXPECT_EQ(f[20], 0);
    EXPECT_EQ(clear_of(f, SERIAL), pw) << "round trip, terminator included";
    EXPECT_EQ(verify_pw(f, pw, SERIAL), pw_check::MATCH_OLD_FORM);
    std::string upper = pw;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(verify_pw(f, upper, SERIAL), pw_check::MATCH_OLD_FORM);
    // At 20 characters the added "x" would be cut off and the password would match.
    if (len < 20) {
      EXPECT_EQ(verify_pw(f, pw + "x", SERIAL), pw_check::NO_MATCH);
    }
    EXPECT_EQ(verify_pw(f, pw, 12345), pw_check::NO_MATCH) << "another system's key";
  }
}

TEST(Password, AnAllZeroFieldMatchesNothing) {
  password_field f{};
  EXPECT_TRUE(pw_is_empty(f));
  // Unscrambling zeros would give the key itself, so the last string begins with key byte 2.
  for (const char* typed : {"", "x", "\x02\xfd"}) EXPECT_EQ(verify_pw(f, typed, SERIAL), pw_check::NO_MATCH);
  // Nor does the scrambled form of an empty password.
  scramble_pw(f, SERIAL);
  EXPECT_EQ(verify_pw(f, "", SERIAL), pw_check::NO_MATCH);
}
