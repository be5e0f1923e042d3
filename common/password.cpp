/*
 * Makes and checks the password field of a user record. Storing and checking share one path that
 * cuts, upper-cases and hashes the typed text, so the two must change together. A check picks the
 * form by the last byte of the field: a hash is computed again under the stored salt, while an old
 * scrambled password is undone in a local copy and compared as text.
 */
#include "common/password.h"

#include <sodium.h>

#include <cstring>

#include "common/scramble.h"
#include "common/text.h"

namespace {

constexpr std::size_t SALT_LEN = 4;
constexpr std::size_t HASH_LEN = 16;
constexpr std::size_t FORM_BYTE = 20;
constexpr char HASHED_FORM = 1;

static_assert(SALT_LEN + HASH_LEN == FORM_BYTE);
static_assert(HASH_LEN >= crypto_pwhash_BYTES_MIN);
static_assert(crypto_pwhash_SALTBYTES == 16);

// sodium_init answers 1 when the library was already set up, so calling this before each use is
// fine; only a negative value is a failure.
bool sodium_ready() { return sodium_init() >= 0; }

// Characters past the twentieth are ignored, when storing and when checking: a password of 25
// characters matches on its first 20.
std::string upper_cut(std::string_view typed) {
  std::string s(typed.substr(0, PASSWORD_MAX));
  upper_string(s);
  return s;
}

// The hash of TYPED under SALT; false when libsodium could not make it.
bool hash_of(std::string_view typed, const unsigned char* salt, unsigned char* out) {
  if (!sodium_ready()) return false;
  unsigned char salt16[crypto_pwhash_SALTBYTES];
  // Salt bytes a b c d become a b c d a b c d and so on, filling the 16 bytes libsodium asks for.
  for (std::size_t i = 0; i < sizeof salt16; ++i) salt16[i] = salt[i % SALT_LEN];
  std::string pw = upper_cut(typed);
  int rc = crypto_pwhash(out, HASH_LEN, pw.data(), pw.size(), salt16,
                         crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                         crypto_pwhash_ALG_ARGON2ID13);
  sodium_memzero(pw.data(), pw.size());
  return rc == 0;
}

}  // namespace

bool pw_is_hashed(const password_field& field) { return field[FORM_BYTE] == HASHED_FORM; }

bool pw_is_empty(const password_field& field) {
  for (char c : field)
    if (c != 0) return false;
  return true;
}

pw_check verify_pw(const password_field& field, std::string_view typed, std::uint32_t serial) {
  if (pw_is_empty(field) || typed.empty()) return pw_check::NO_MATCH;
  if (pw_is_hashed(field)) {
    unsigned char got[HASH_LEN];
    const auto* stored = reinterpret_cast<const unsigned char*>(field);
    if (!hash_of(typed, stored, got)) return pw_check::NO_MATCH;
    // sodium_memcmp takes the same time wherever the bytes differ, unlike memcmp.
    bool same = sodium_memcmp(got, stored + SALT_LEN, HASH_LEN) == 0;
    sodium_memzero(got, sizeof got);
    return same ? pw_check::MATCH : pw_check::NO_MATCH;
  }
  if (field[FORM_BYTE] != 0) return pw_check::NO_MATCH;  // a form nobody writes
  password_field clear;
  std::memcpy(clear, field, sizeof clear);
  unscramble_pw(clear, serial);
  // Ends the text for the string built next: a 20-character password fills bytes 0-19 and leaves
  // no zero of its own.
  clear[FORM_BYTE] = 0;
  std::string old(clear);
  upper_string(old);
  bool same = !old.empty() && old == upper_cut(typed);
  sodium_memzero(clear, sizeof clear);
  sodium_memzero(old.data(), old.size());
  return same ? pw_check::MATCH_OLD_FORM : pw_check::NO_MATCH;
}

bool store_pw(password_field& field, std::string_view typed) {
  // Cleared first, so each failure below leaves a field that verify_pw refuses.
  std::memset(field, 0, sizeof field);
  if (!sodium_ready() || typed.empty()) return false;
  unsigned char salt[SALT_LEN];
  randombytes_buf(salt, sizeof salt);
  unsigned char hash[HASH_LEN];
  if (!hash_of(typed, salt, hash)) return false;
  std::memcpy(field, salt, SALT_LEN);
  std::memcpy(field + SALT_LEN, hash, HASH_LEN);
  field[FORM_BYTE] = HASHED_FORM;
  sodium_memzero(hash, sizeof hash);
  return true;
}

void scramble_pw(password_field& field, std::uint32_t serial) {
  field[FORM_BYTE] = 0;
  xor_alternating(field, FORM_BYTE, digit_sum_key(serial));
}

void unscramble_pw(password_field& field, std::uint32_t serial) {
  // XOR with the same key undoes itself, so this is the step scramble_pw takes, without touching
  // byte 20.
  xor_alternating(field, FORM_BYTE, digit_sum_key(serial));
}
