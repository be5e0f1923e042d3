#pragma once
// The transfer segment "\sharemem\zstruct.<node>": what the session hands
// a transfer program on a modem line (the line handle, up to ten file
// names, the protocol letter) and what the program reports back (the
// clock times of the last file and the number of files done).  The
// session creates it for one transfer and frees it afterwards; the
// transfer program only attaches it.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t ZSTRUCT_SLOTS = 10;
inline constexpr std::size_t ZSTRUCT_NAME_SIZE = 61;  // 60 characters and a NUL

#pragma pack(push, 1)
struct zstruct {
  std::uint16_t line_handle;                          // the caller's line, inherited
  char file_names[ZSTRUCT_SLOTS][ZSTRUCT_NAME_SIZE];  // first byte 0: empty slot
  char proto_letter;                                  // Z, Y, G, 1, X or C
  std::int32_t start_hour;                            // start of the (last) file
  std::int32_t start_min;
  std::int32_t start_sec;
  std::int32_t end_hour;                              // its end
  std::int32_t end_min;
  std::int32_t end_sec;
  std::uint16_t file_count;                           // files completed
};
#pragma pack(pop)

inline constexpr std::size_t ZSTRUCT_SIZE = 639;
static_assert(sizeof(zstruct) == ZSTRUCT_SIZE);
static_assert(offsetof(zstruct, line_handle) == 0);
static_assert(offsetof(zstruct, file_names) == 2);
static_assert(offsetof(zstruct, proto_letter) == 612);
static_assert(offsetof(zstruct, start_hour) == 613);
static_assert(offsetof(zstruct, start_min) == 617);
static_assert(offsetof(zstruct, start_sec) == 621);
static_assert(offsetof(zstruct, end_hour) == 625);
static_assert(offsetof(zstruct, end_min) == 629);
static_assert(offsetof(zstruct, end_sec) == 633);
static_assert(offsetof(zstruct, file_count) == 637);

// The segment's name for node NODE.
[[nodiscard]] inline std::string zstruct_name(int node) {
  return "\\sharemem\\zstruct." + std::to_string(node);
}
