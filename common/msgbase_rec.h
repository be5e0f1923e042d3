#pragma once
// One record of msgbase.vln: message base n (1-255) at (n - 1) * 1250,
// every byte stored scrambled (see vln_scramble.h).  Base 0 has no record:
// the node configuration defines it.
#include <cstddef>
#include <cstdint>

#include "common/field_text.h"

#pragma pack(push, 1)
struct msgbase_rec {
  std::uint16_t READ_LEVEL;
  std::uint16_t WRITE_LEVEL;
  std::uint16_t LIST_LEVEL;           // 0 = the base is not in use
  char BASE_NAME[41];
  char TEXT_DIR[41];                  // folder of the message texts
  char MSG_DAT[41];                   // empty = base 0's MSG.DAT
  char CONF_NAMES[26][41];            // A-Z; empty = no such conference
  std::uint16_t CONF_LEVELS[26];      // 0 = no minimum
  std::uint8_t reserved_1247[3];
};
#pragma pack(pop)

inline constexpr std::size_t MSGBASE_REC_SIZE = 1250;

static_assert(sizeof(msgbase_rec) == MSGBASE_REC_SIZE);
static_assert(offsetof(msgbase_rec, READ_LEVEL) == 0);
static_assert(offsetof(msgbase_rec, WRITE_LEVEL) == 2);
static_assert(offsetof(msgbase_rec, LIST_LEVEL) == 4);
static_assert(offsetof(msgbase_rec, BASE_NAME) == 6);
static_assert(offsetof(msgbase_rec, TEXT_DIR) == 47);
static_assert(offsetof(msgbase_rec, MSG_DAT) == 88);
static_assert(offsetof(msgbase_rec, CONF_NAMES) == 129);
static_assert(offsetof(msgbase_rec, CONF_LEVELS) == 1195);
static_assert(offsetof(msgbase_rec, reserved_1247) == 1247);
