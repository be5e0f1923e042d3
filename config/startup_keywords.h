#pragma once
// The STARTUP keywords in the order they are tried; the first keyword the
// line begins with (exactly, case kept) decides.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/startup_reader.h"
#include "config/startup_rules.h"
#include "config/startup_text.h"

struct startup_keyword {
  std::string key;  // as matched: mostly with its colon
  std::function<void(reader_state&, std::string_view line)> handle;
};

[[nodiscard]] const std::vector<startup_keyword>& startup_keywords();

// ---- building the table ----

using keyword_table = std::vector<startup_keyword>;

// Short names for the value forms, for the tables.
namespace keyword_forms {
inline constexpr letter_form LOWER = letter_form::LOWER;
inline constexpr letter_form UPPER = letter_form::UPPER;
inline constexpr text_form SQUEEZED = text_form::SQUEEZED;
inline constexpr text_form BLANK_FREE = text_form::BLANK_FREE;
}  // namespace keyword_forms

// The setter and the field of a record member, for the helpers below.
#define NC_SET(f) [](node_config& c, auto x) { c.f = static_cast<decltype(c.f)>(x); }
#define NC_FIELD(f) [](node_config& c) -> auto& { return c.f; }

// A keyword (KEY as matched) whose handler only looks at the line's value.
template <typename F>
void add_keyword(keyword_table& k, std::string key, F f) {
  k.push_back({std::move(key), [f](reader_state& s, std::string_view line) { f(s, value_of(line)); }});
}

// KEY and a colon; the first letter of the value, one of ACCEPTED, stored.
template <typename Set>
void add_letter(keyword_table& k, const char* key, letter_form form, const char* accepted,
                const char* msg, Set set) {
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, form, accepted, msg)) set(s.cfg, *c);
  });
}

// KEY and a colon; y/n (in the form's case) stored as 1/0.
template <typename Set>
void add_yes_no(keyword_table& k, const char* key, letter_form form, const char* msg, Set set) {
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, form, msg)) set(s.cfg, *f);
  });
}

// KEY and a colon; a number within LO..HI.
template <typename Set>
void add_range(keyword_table& k, const char* key, std::int64_t lo, std::int64_t hi,
               const char* msg, Set set) {
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, lo, hi, msg)) set(s.cfg, *n);
  });
}

// KEY and a colon; a text of MIN..MAX characters into FIELD.
template <typename Field>
void add_text(keyword_table& k, const char* key, text_form form, std::size_t min,
              std::size_t max, const char* msg, Field field, bool empty_keeps = false) {
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    rule_text(s, v, form, min, max, msg, field(s.cfg), empty_keeps);
  });
}

// The keywords from BBS_NAME on (the board, its users and its menus).
void add_board_keywords(keyword_table& k);
