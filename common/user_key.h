#pragma once
// One key entry, 58 bytes: of user.key (entry i for user i, at i * 58)
// and of the fast key files user_<c>.key (the users whose last name
// begins with c, in the order they were added).
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct user_key {
  std::uint8_t DELETED;  // copy of user_rec DELETED
  std::int32_t RECNUM;   // the user's record number in user.dat
  char LASTNAME[21];
  char FIRSTNAME[21];
  char MIDDLENAME[11];
};
#pragma pack(pop)

inline constexpr std::size_t USER_KEY_SIZE = 58;

static_assert(sizeof(user_key) == USER_KEY_SIZE);
static_assert(offsetof(user_key, DELETED) == 0);
static_assert(offsetof(user_key, RECNUM) == 1);
static_assert(offsetof(user_key, LASTNAME) == 5);
static_assert(offsetof(user_key, FIRSTNAME) == 26);
static_assert(offsetof(user_key, MIDDLENAME) == 47);
