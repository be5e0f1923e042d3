#pragma once
// One entry of a display-variable slot file "@var<n>.c<node>": entry i
// holds STRING i and TALLY i; 100 entries, 13300 bytes.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct var_slot_rec {
  char STRING[129];     // the text's first 129 bytes, as stored
  std::int32_t TALLY;   // little-endian
};
#pragma pack(pop)

inline constexpr std::size_t VAR_SLOT_REC_SIZE = 133;
inline constexpr std::size_t VAR_SLOT_ENTRIES = 100;
inline constexpr std::size_t VAR_SLOT_FILE_SIZE = VAR_SLOT_REC_SIZE * VAR_SLOT_ENTRIES;

static_assert(sizeof(var_slot_rec) == VAR_SLOT_REC_SIZE);
static_assert(offsetof(var_slot_rec, STRING) == 0);
static_assert(offsetof(var_slot_rec, TALLY) == 129);
static_assert(VAR_SLOT_FILE_SIZE == 13300);
