#pragma once
// The callback list (CALLBACK.VLN in the session directory): the users a
// call-back line may ring.  Each record is a length byte and that many
// text bytes, stored scrambled: the length byte with one key byte, the text
// bytes with two further key bytes by turns (starting again with the first
// of the two in every record).  The three key bytes come from the system
// number; every program that reads or writes the list uses these.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char CALLBACK_FILE[] = "CALLBACK.VLN";
inline constexpr std::size_t CALLBACK_TEXT_MAX = 255;

#pragma pack(push, 1)
struct callback_rec {
  std::uint8_t LENGTH;                // scrambled with length_key
  char TEXT[CALLBACK_TEXT_MAX];       // LENGTH bytes used, scrambled by turns
};
struct callback_keys {
  std::uint8_t length_key;
  std::uint8_t text_key[2];
};
#pragma pack(pop)
static_assert(sizeof(callback_rec) == 256);
static_assert(offsetof(callback_rec, LENGTH) == 0);
static_assert(offsetof(callback_rec, TEXT) == 1);
static_assert(sizeof(callback_keys) == 3);

// The three key bytes of system number `serial`.
[[nodiscard]] callback_keys callback_keys_for(std::uint32_t serial);

// One line as its stored record (a text longer than 255 bytes is cut).
[[nodiscard]] std::string encode_callback_line(std::string_view line, const callback_keys& keys);

// Reads the next record at `pos` of `bytes` into `line` and moves `pos`
// past it; false at the end or at a short record (the list ends there).
[[nodiscard]] bool read_callback_line(std::string_view bytes, std::size_t& pos, const callback_keys& keys,
                                      std::string& line);

// A whole list's bytes and back.
[[nodiscard]] std::string encode_callback_list(const std::vector<std::string>& lines, const callback_keys& keys);
[[nodiscard]] std::vector<std::string> decode_callback_list(std::string_view bytes, const callback_keys& keys);

// True when `line`, spaces removed, begins with "/ID:" for user `id`.
[[nodiscard]] bool callback_line_names(std::string_view line, std::uint32_t id);
