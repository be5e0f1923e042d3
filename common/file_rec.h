#pragma once
// One record of a file.dat: one file of a file base, record n at n * 180.
#include <cstddef>
#include <cstdint>

#include "common/field_text.h"

#pragma pack(push, 1)
struct file_rec {
  std::uint8_t RECNUM;                // own number, low bits only
  std::uint8_t DELETED;
  char AREA;                          // area letter, upper case
  std::uint8_t PRIVATE;               // 1 = has a password
  char UL_METHOD;                     // protocol letter of the upload
  char NAME[15];                      // 8.3, upper case; empty once purged
  char PASSWORD[11];
  char DATE[11];                      // upload date "MM/DD/YYYY"
  char TIME[6];                       // "HH:MM"
  char EXPDATE[11];                   // empty = never expires
  char BRIEF[81];
  char DATELAST[11];                  // last download
  std::int32_t WHO;                   // uploader's user ID
  std::int32_t DESFILE;               // 1 = a long description exists
  std::uint32_t SIZE;
  std::uint32_t DL;                   // completed downloads
  std::uint8_t FILEBASE;
  std::uint8_t reserved_168[12];
};
#pragma pack(pop)

inline constexpr std::size_t FILE_REC_SIZE = 180;

static_assert(sizeof(file_rec) == FILE_REC_SIZE);
static_assert(offsetof(file_rec, RECNUM) == 0);
static_assert(offsetof(file_rec, DELETED) == 1);
static_assert(offsetof(file_rec, AREA) == 2);
static_assert(offsetof(file_rec, PRIVATE) == 3);
static_assert(offsetof(file_rec, UL_METHOD) == 4);
static_assert(offsetof(file_rec, NAME) == 5);
static_assert(offsetof(file_rec, PASSWORD) == 20);
static_assert(offsetof(file_rec, DATE) == 31);
static_assert(offsetof(file_rec, TIME) == 42);
static_assert(offsetof(file_rec, EXPDATE) == 48);
static_assert(offsetof(file_rec, BRIEF) == 59);
static_assert(offsetof(file_rec, DATELAST) == 140);
static_assert(offsetof(file_rec, WHO) == 151);
static_assert(offsetof(file_rec, DESFILE) == 155);
static_assert(offsetof(file_rec, SIZE) == 159);
static_assert(offsetof(file_rec, DL) == 163);
static_assert(offsetof(file_rec, FILEBASE) == 167);
static_assert(offsetof(file_rec, reserved_168) == 168);
