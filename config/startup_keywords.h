#pragma once
// The STARTUP keywords in the order they are tried; the first keyword the
// line begins with (exactly, case kept) decides.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/startup_reader.h"
#include "config/startup_text.h"

struct startup_keyword {
  std::string key;  // as matched: mostly with its colon
  std::function<void(reader_state&, std::string_view line)> handle;
};

[[nodiscard]] const std::vector<startup_keyword>& startup_keywords();

// Appends a keyword whose handler only looks at the line's value.
template <typename F>
void add_keyword(std::vector<startup_keyword>& k, std::string key, F f) {
  k.push_back({std::move(key), [f](reader_state& s, std::string_view line) { f(s, value_of(line)); }});
}

// The keywords from BBS_NAME on (the board, its users and its menus).
void add_board_keywords(std::vector<startup_keyword>& k);
