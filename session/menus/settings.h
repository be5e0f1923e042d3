#pragma once
// The caller's personal settings: two numbered pages of the personal part
// of his record, changed item by item straight in the online record and
// written to user.dat as the menu is left.  The sysop protects items with
// NOCHANGE.LST (one item number at the start of a line).
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int SETTINGS_ITEMS = 50;

struct settings_state {
  // Items the sysop protects (1-49), read from NOCHANGE.LST once a call.
  std::uint8_t protected_items[SETTINGS_ITEMS] = {};
  bool nochange_pending = true;
};
[[nodiscard]] settings_state& settings();
// Part of reset_session.
void reset_settings();

// The settings menu, until Q.
void user_settings();
// NOCHANGE.LST read into protected_items, the first time only.
void load_nochange();
// The item number of LINE blanked when ITEM is protected.
void hide_protected(std::string& line, int item);
// One line of a page: "n)" bright, the label up to ":" green, the value cyan.
void print_stat_line(std::string_view text);
