#pragma once
// The PASSWORD field of user_rec (21 bytes).
//
// Stored form: bytes 0-3 a random salt, bytes 4-19 the first 16 bytes of
// Argon2id (interactive limits) over the upper-cased password, salted with
// the 4 salt bytes repeated to 16, byte 20 = 1 marking the form.
//
// Old form (byte 20 = 0): bytes 0-19 the password scrambled with the key of
// the system number.  It is still accepted, once: the logon replaces it by
// the stored form.  An all-zero field matches no password.
//
// verify_pw is the one check of a typed password, wherever one is asked.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t PASSWORD_FIELD_SIZE = 21;
inline constexpr std::size_t PASSWORD_MAX = 20;  // characters a caller may type

using password_field = char[PASSWORD_FIELD_SIZE];

enum class pw_check {
  NO_MATCH,
  MATCH,
  MATCH_OLD_FORM,  // right, but stored in the old form: store it anew
};

// TYPED (compared upper-cased) against the field; SERIAL is the system
// number, the key of the old form.
[[nodiscard]] pw_check verify_pw(const password_field& field, std::string_view typed,
                                 std::uint32_t serial);

// Stores the salted hash of TYPED (at most PASSWORD_MAX characters are
// used).  False, with the field all zero, when no hash could be made.
[[nodiscard]] bool store_pw(password_field& field, std::string_view typed);

[[nodiscard]] bool pw_is_hashed(const password_field& field);
// All 21 bytes zero: no password at all (a hole, not a user).
[[nodiscard]] bool pw_is_empty(const password_field& field);

// The old form, for records written before the stored form: byte 20 set
// to 0, bytes 0-19 scrambled in place with the key of SERIAL (and undone
// the same way).  Nothing new is written in this form.
void scramble_pw(password_field& field, std::uint32_t serial);
void unscramble_pw(password_field& field, std::uint32_t serial);
