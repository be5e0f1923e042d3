/*
 * Checks the values of STARTUP keywords and reports bad ones through reader_state. The rules with
 * an optional result return nothing on failure, so the caller stores nothing and the field keeps
 * its earlier value. rule_areas and rule_menu_statement write to the record themselves and may
 * have stored a part before they find an error.
 */
#include "config/startup_rules.h"

std::optional<char> rule_letter(reader_state& s, std::string_view v, letter_form f,
                                std::string_view accepted, const char* msg) {
  char c = f == letter_form::LOWER ? lower_letter(v) : upper_letter(v);
  if (c == '\0' || accepted.find(c) == std::string_view::npos) {
    s.error("%s", msg);
    return std::nullopt;
  }
  return c;
}

std::optional<std::uint8_t> rule_yes_no(reader_state& s, std::string_view v, letter_form f,
                                        const char* msg) {
  auto c = rule_letter(s, v, f, f == letter_form::LOWER ? "yn" : "YN", msg);
  if (!c) return std::nullopt;
  // The letter is lower or upper case depending on the form, so both are tested; the other
  // accepted letter gives 0.
  return static_cast<std::uint8_t>(*c == 'y' || *c == 'Y');
}

std::optional<std::int64_t> rule_range(reader_state& s, std::string_view v, std::int64_t lo,
                                       std::int64_t hi, const char* msg) {
  startup_number n = read_number(blank_free(v));
  if (n.value < lo || n.value > hi) {
    s.error("%s", msg);
    return std::nullopt;
  }
  return n.value;
}

std::optional<std::int64_t> rule_digits_range(reader_state& s, std::string_view v,
                                              std::int64_t lo, std::int64_t hi,
                                              const char* msg_digit, const char* msg_range) {
  std::string b = blank_free(v);
  // Tested before the range so that each fault gets its own message: with limits 180 to 1800,
  // "180s" gets msg_digit and "60" gets msg_range.
  if (!all_digits(b)) {
    s.error("%s", msg_digit);
    return std::nullopt;
  }
  return rule_range(s, b, lo, hi, msg_range);
}

std::optional<startup_number> rule_first_digit(reader_state& s, std::string_view v,
                                               const char* msg, std::size_t max_len,
                                               const char* msg_len, std::int64_t max_value) {
  std::string b = blank_free(v);
  if (b.empty() || !is_digit(b[0])) {
    s.error("%s", msg);
    return std::nullopt;
  }
  // A max_len of 0 means no length limit, and msg_len is then not used.
  if (max_len != 0 && b.size() > max_len) {
    s.error("%s", msg_len);
    return std::nullopt;
  }
  startup_number n = read_number(b);
  if (n.value > max_value) {
    s.error("%s", msg);
    return std::nullopt;
  }
  return n;
}

void rule_areas(reader_state& s, std::string_view v, const char* name,
                char (&field)[AREA_LIST_SIZE]) {
  std::string b = blank_free(v);
  // A full list fills the whole field and leaves no room for a terminating NUL.
  if (b.size() > AREA_LIST_SIZE) {
    s.error("%s exceeds 26 characters", name);
    return;
  }
  std::string letters;
  for (char c : b) {
    c = to_upper(c);
    if (!is_upper(c)) {
      // The letters before the bad one are still stored: "AB3C" leaves AB and counts one error.
      set_config_areas(field, letters);
      s.error("Non-Alphabetic char in %s", name);
      return;
    }
    letters.push_back(c);
  }
  set_config_areas(field, letters);
}

std::optional<std::string> rule_code(reader_state& s, std::string_view v, std::size_t slot_size) {
  std::string b = blank_free(v);
  // One byte of the slot is kept for the terminator. slot_size must be at least 1, since 0 - 1
  // would wrap to a huge limit.
  if (b.size() > slot_size - 1) {
    s.out.say("Error: RC_xxxx exceeds maximum string length of %d in STARTUP.%d\r\n",
              static_cast<int>(slot_size - 1), s.node);
    ++s.errors;
    s.fatal = true;
    return std::nullopt;
  }
  return b;
}

namespace {

// The value squeezed, without the blanks right before or behind a comma.
std::string menu_value(std::string_view line) {
  std::string v = squeeze(value_of(line));
  std::string t;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Drops one blank on each side of a comma: "A , 10 , Main menu" becomes "A,10,Main menu".
    if (v[i] == ' ' && ((i + 1 < v.size() && v[i + 1] == ',') || (i > 0 && v[i - 1] == ',')))
      continue;
    t.push_back(v[i]);
  }
  return t;
}

int menu_item(std::string_view line, const menu_info& info) {
  for (int i = 0; i < info.count; ++i) {
    std::string key = std::string(info.prefix) + info.items[i] + ":";
    if (line.starts_with(key)) return i;
  }
  return -1;
}

}  // namespace

// Takes a key, an optional level and a text. "A,10,Main menu" sets key A, level 10 and the text;
// "A,Main menu" leaves the level alone. The first comma after the key's own always ends a level,
// so a text can hold a comma only when a level is given.
void rule_menu_statement(reader_state& s, std::string_view line, menu_id m) {
  const menu_info& info = menu_of(m);
  auto invalid = [&] { s.error("Invalid %s statement", info.prefix); };
  int idx = menu_item(line, info);
  if (idx < 0) return invalid();
  std::string t = menu_value(line);
  if (t.size() < 2 || t[1] != ',') return invalid();
  // Stored before the level and text are checked, so a refused statement can still change the key;
  // the counted error keeps the record from being written.
  set_menu_key(s.cfg, m, idx, t[0]);
  std::string_view rest = std::string_view(t).substr(2);
  std::string_view text = rest;
  std::size_t comma = rest.find(',');
  if (comma != std::string_view::npos) {
    startup_number lvl = read_number(rest.substr(0, comma));
    if (lvl.value < 1 || lvl.value > 9999) return invalid();
    set_menu_level(s.cfg, m, idx, static_cast<std::int16_t>(lvl.value));
    text = rest.substr(comma + 1);
  }
  if (text.size() > MENU_TEXT_SIZE - 1) return invalid();
  set_config_text(menu_text_field(s.cfg, m, idx), text);
}
