#pragma once
// One record of usechart.dat: one per session started while usage
// tracking is on; record i at i * 50.  The session appends it at start,
// rewrites it in place after the logon and at the end; usechart and the
// script interpreter read it.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct usage_rec {
  std::int8_t NODE;           // minus the node number while the session runs
  char STARTDATE[11];         // "MM/DD/YYYY", the day it was appended
  char STOPDATE[11];          // day of the last rewrite
  std::uint32_t STARTTIME;    // seconds of the day when appended
  std::uint32_t STOPTIME;     // seconds of the day at the last rewrite
  std::int32_t IDNUM;         // the caller's user ID; 0 until the logon
  std::int16_t BAUDRATE;      // connect rate, negated for an error-corrected line
  std::int16_t LEVEL;         // the caller's level at logon
  std::uint16_t MSGS_READ;
  std::uint16_t MSGS_WRITTEN;
  std::uint8_t FILES_UL;
  std::uint8_t FILES_DL;
  std::uint8_t RJEJOBS;
  std::uint32_t SERIALNUM;    // the system number
};
#pragma pack(pop)

inline constexpr std::size_t USAGE_REC_SIZE = 50;
static_assert(sizeof(usage_rec) == USAGE_REC_SIZE);
static_assert(offsetof(usage_rec, NODE) == 0);
static_assert(offsetof(usage_rec, STARTDATE) == 1);
static_assert(offsetof(usage_rec, STOPDATE) == 12);
static_assert(offsetof(usage_rec, STARTTIME) == 23);
static_assert(offsetof(usage_rec, STOPTIME) == 27);
static_assert(offsetof(usage_rec, IDNUM) == 31);
static_assert(offsetof(usage_rec, BAUDRATE) == 35);
static_assert(offsetof(usage_rec, LEVEL) == 37);
static_assert(offsetof(usage_rec, MSGS_READ) == 39);
static_assert(offsetof(usage_rec, MSGS_WRITTEN) == 41);
static_assert(offsetof(usage_rec, FILES_UL) == 43);
static_assert(offsetof(usage_rec, FILES_DL) == 44);
static_assert(offsetof(usage_rec, RJEJOBS) == 45);
static_assert(offsetof(usage_rec, SERIALNUM) == 46);
