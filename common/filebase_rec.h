#pragma once
// One record of filebase.vln: file base n (1-255) at (n - 1) * 2284,
// every byte stored scrambled (see vln_scramble.h).  Base 0 has no record:
// the node configuration defines it.
#include <cstddef>
#include <cstdint>

#include "common/field_text.h"

#pragma pack(push, 1)
struct filebase_rec {
  std::uint16_t UL_LEVEL;
  std::uint16_t DL_LEVEL;
  std::uint16_t LIST_LEVEL;           // 0 = the base is not in use
  char NAME[41];
  char FILE_DAT[41];                  // empty = FILE.DAT in the data folder
  char AREA_DIR[26][41];
  char AREA_DESC[26][41];             // empty = no such area
  std::uint16_t AREA_LEVEL[26];       // 0 = a free area
  std::uint8_t NEED_MEMO1;
  std::uint8_t NEED_MEMO2;
  std::uint8_t reserved_2274[10];
};
#pragma pack(pop)

inline constexpr std::size_t FILEBASE_REC_SIZE = 2284;

static_assert(sizeof(filebase_rec) == FILEBASE_REC_SIZE);
static_assert(offsetof(filebase_rec, UL_LEVEL) == 0);
static_assert(offsetof(filebase_rec, DL_LEVEL) == 2);
static_assert(offsetof(filebase_rec, LIST_LEVEL) == 4);
static_assert(offsetof(filebase_rec, NAME) == 6);
static_assert(offsetof(filebase_rec, FILE_DAT) == 47);
static_assert(offsetof(filebase_rec, AREA_DIR) == 88);
static_assert(offsetof(filebase_rec, AREA_DESC) == 1154);
static_assert(offsetof(filebase_rec, AREA_LEVEL) == 2220);
static_assert(offsetof(filebase_rec, NEED_MEMO1) == 2272);
static_assert(offsetof(filebase_rec, NEED_MEMO2) == 2273);
static_assert(offsetof(filebase_rec, reserved_2274) == 2274);
