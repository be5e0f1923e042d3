#pragma once
// One record of rje.dat: one remote job, record n at n * 299.
#include <cstddef>
#include <cstdint>

#include "common/field_text.h"

#pragma pack(push, 1)
struct rje_rec {
  std::int32_t RECNUM;                // own number, set on append
  std::uint8_t DELETED;               // non-zero = skipped by the listings
  std::uint8_t STATUS;                // 0 running, 1 done
  char NAME[12];                      // job name, 10 characters
  char STARTDATE[11];                 // "MM/DD/YYYY"
  char STOPDATE[11];                  // empty while the job runs
  char EXPDATE[11];
  char PGMNAME[112];
  char PARMS[112];
  std::int32_t USERID;
  std::int32_t STARTTIME;             // seconds of the day
  std::int32_t STOPTIME;              // 0 while running
  std::int32_t SECONDS;               // elapsed, at completion
  std::int16_t PRTYCLASS;
  std::int16_t PRTYLEVEL;
  std::int16_t COMPLETIONCODE;        // -1 at start
  std::uint16_t PID;
};
#pragma pack(pop)

inline constexpr std::size_t RJE_REC_SIZE = 299;

static_assert(sizeof(rje_rec) == RJE_REC_SIZE);
static_assert(offsetof(rje_rec, RECNUM) == 0);
static_assert(offsetof(rje_rec, DELETED) == 4);
static_assert(offsetof(rje_rec, STATUS) == 5);
static_assert(offsetof(rje_rec, NAME) == 6);
static_assert(offsetof(rje_rec, STARTDATE) == 18);
static_assert(offsetof(rje_rec, STOPDATE) == 29);
static_assert(offsetof(rje_rec, EXPDATE) == 40);
static_assert(offsetof(rje_rec, PGMNAME) == 51);
static_assert(offsetof(rje_rec, PARMS) == 163);
static_assert(offsetof(rje_rec, USERID) == 275);
static_assert(offsetof(rje_rec, STARTTIME) == 279);
static_assert(offsetof(rje_rec, STOPTIME) == 283);
static_assert(offsetof(rje_rec, SECONDS) == 287);
static_assert(offsetof(rje_rec, PRTYCLASS) == 291);
static_assert(offsetof(rje_rec, PRTYLEVEL) == 293);
static_assert(offsetof(rje_rec, COMPLETIONCODE) == 295);
static_assert(offsetof(rje_rec, PID) == 297);
