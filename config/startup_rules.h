#pragma once
// The shared checks behind the STARTUP keywords: each takes the raw value
// of a line, applies the value form, prints the keyword's message on a bad
// value (one syntax error) and answers what is to be stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "config/startup_reader.h"
#include "config/startup_text.h"

enum class letter_form { LOWER, UPPER };

// The first character of the value in its form, when it is one of ACCEPTED.
[[nodiscard]] std::optional<char> rule_letter(reader_state& s, std::string_view v, letter_form f,
                                              std::string_view accepted, const char* msg);
// 'y'/'n' (or 'Y'/'N') as 1/0.
[[nodiscard]] std::optional<std::uint8_t> rule_yes_no(reader_state& s, std::string_view v,
                                                      letter_form f, const char* msg);
// A blank-free number within LO..HI.
[[nodiscard]] std::optional<std::int64_t> rule_range(reader_state& s, std::string_view v,
                                                     std::int64_t lo, std::int64_t hi,
                                                     const char* msg);
// Digits only (else MSG_DIGIT), then within LO..HI (else MSG_RANGE).
[[nodiscard]] std::optional<std::int64_t> rule_digits_range(reader_state& s, std::string_view v,
                                                            std::int64_t lo, std::int64_t hi,
                                                            const char* msg_digit,
                                                            const char* msg_range);
// First character a digit (else MSG), at most MAX_LEN characters when
// MAX_LEN is not 0 (else MSG_LEN), and a value of at most MAX_VALUE (else
// MSG).  The number comes back whole; fields take its low bits.
[[nodiscard]] std::optional<startup_number> rule_first_digit(reader_state& s, std::string_view v,
                                                             const char* msg,
                                                             std::size_t max_len = 0,
                                                             const char* msg_len = nullptr,
                                                             std::int64_t max_value = INT64_MAX);

enum class text_form { SQUEEZED, BLANK_FREE };

// A text of MIN..MAX characters (MAX no more than the field holds) into FIELD.
// With EMPTY_KEEPS an empty value leaves the field as it is.
template <std::size_t N>
void rule_text(reader_state& s, std::string_view v, text_form f, std::size_t min,
               std::size_t max, const char* msg, char (&field)[N], bool empty_keeps = false) {
  std::string t = f == text_form::SQUEEZED ? squeeze(v) : blank_free(v);
  if (t.empty() && empty_keeps) return;
  if (max > N - 1) max = N - 1;
  if (t.size() < min || t.size() > max) {
    s.error("%s", msg);
    return;
  }
  set_config_text(field, t);
}

// An area list of up to 26 letters (upper-cased) into FIELD.
void rule_areas(reader_state& s, std::string_view v, const char* name,
                char (&field)[AREA_LIST_SIZE]);

// A result code for a slot of SLOT_SIZE bytes; too long ends the run.
// Answers the code to store.
[[nodiscard]] std::optional<std::string> rule_code(reader_state& s, std::string_view v,
                                                   std::size_t slot_size);

// A menu statement of menu M (the whole line).
void rule_menu_statement(reader_state& s, std::string_view line, menu_id m);
