/*
 * Turns moments into REF#s and back, and hands out REF#s that rise strictly within one maker.
 * Formatting and parsing use the same fixed columns, so a REF# read back gives the month, day,
 * year, minute and second it was made from. ref_maker keeps the last moment it used and steps one
 * second past it when the clock has not moved on; its public methods take the mutex, and
 * make_locked relies on that.
 */
#include "common/msg_ref.h"

#include <tuple>
#include <utility>

#include "common/text.h"

namespace {

constexpr std::size_t DOT_AT = 8;

// The decimal number at the start of TEXT (leading blanks skipped), 0 when
// there is none.
int leading_number(std::string_view text) {
  // Blanks are skipped so that a space-padded part such as " 9" still reads as 9.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

std::string_view part(std::string_view text, std::size_t at, std::size_t len) {
  if (at >= text.size()) return {};
  return text.substr(at, len);
}

// The parts of a moment a REF# holds, in the order they compare.
auto ref_key(const platform::DateTime& t) {
  // format_refnum writes 1979 and 1980 alike as year 00, so they have to compare alike here too;
  // otherwise two moments could count as different and still give one REF#.
  int year = t.year < 1980 ? 1980 : t.year;
  return std::tuple(year, t.month, t.day, t.hour * 60 + t.minute, t.second);
}

bool later(const platform::DateTime& a, const platform::DateTime& b) { return ref_key(a) > ref_key(b); }

// The second after T, across minutes, days, months and years.
platform::DateTime next_second(platform::DateTime t) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1980) t.year = 1980;
  if (++t.second < 60) return t;
  t.second = 0;
  if (++t.minute < 60) return t;
  t.minute = 0;
  if (++t.hour < 24) return t;
  t.hour = 0;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  // A moment parsed from a foreign name can carry month 0 or 13 to 15; it gets 31 days instead of
  // an index outside the table.
  const int days = t.month >= 1 && t.month <= 12 ? DAYS[t.month - 1] + (t.month == 2 && leap ? 1 : 0) : 31;
  if (++t.day <= days) return t;
  t.day = 1;
  if (++t.month <= 12) return t;
  t.month = 1;
  ++t.year;
  return t;
}

// The moment a file-name-form REF# stands for.
platform::DateTime moment_of_ref(std::string_view name) {
  const ref_moment m = ref_moment_of(name);
  platform::DateTime t;
  t.year = m.year;
  t.month = m.month;
  t.day = m.day;
  t.hour = m.minute / 60;
  t.minute = m.minute % 60;
  t.second = m.second;
  return t;
}

}  // namespace

std::string format_refnum(char letter, const platform::DateTime& t) {
  int year = t.year < 1980 ? 0 : t.year - 1980;
  // 31 December 1995, 23:59:59 with 'A' gives C, 1F, 0F (15 years), 59F (minute 1439) and 3B, 11
  // characters in all, which ref_file_form then splits after the eighth.
  std::string ref = str_printf("%c%x%02x%02x%03x%02x", letter, unsigned(t.month), unsigned(t.day),
                               unsigned(year), unsigned(t.hour * 60 + t.minute), unsigned(t.second));
  upper_string(ref);
  return ref_file_form(ref);
}

std::string ref_file_form(std::string_view shown) {
  std::string out(shown);
  upper_string(out);
  if (out.size() == 11 && out.find('.') == std::string::npos) out.insert(DOT_AT, 1, '.');
  return out;
}

std::string ref_shown_form(std::string_view file_name) {
  std::string out(file_name);
  upper_string(out);
  if (out.size() == 12 && out[DOT_AT] == '.') out.erase(DOT_AT, 1);
  return out;
}

std::uint16_t hexval(std::string& text) {
  upper_string(text);
  return hexval_of(text);
}

std::uint16_t hexval_of(std::string_view text) {
  std::uint16_t value = 0;
  std::uint16_t weight = 1;
  for (std::size_t i = text.size(); i-- > 0;) {
    char c = to_upper(text[i]);
    unsigned digit = 0;
    if (c >= '1' && c <= '9') digit = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    value = static_cast<std::uint16_t>(value + digit * weight);
    // The weight wraps to 0 after four digits, so only the last four count: "10000" gives 0. An
    // unknown character adds nothing but still moves the weight on: "1.2" is 256 + 0 + 2 = 258.
    weight = static_cast<std::uint16_t>(weight * 16);
  }
  return value;
}

ref_moment ref_moment_of(std::string_view name) {
  ref_moment m;
  m.month = hexval_of(part(name, 1, 1));
  m.day = hexval_of(part(name, 2, 2));
  m.year = hexval_of(part(name, 4, 2)) + 1980;
  // The dot at position 8 cuts the three minute digits in two: in "AC1F0F59.F3B" they are "59" and
  // "F", joined to 59F = 1439.
  std::string minute(part(name, 6, 2));
  minute += part(name, 9, 1);
  m.minute = hexval_of(minute);
  m.second = hexval_of(part(name, 10, 2));
  return m;
}

bool ref_newer(std::string_view msg, std::string_view marker) {
  return ref_moment_of(msg) > ref_moment_of(marker);
}

std::string last_logon_ref(std::string_view lastcall, std::string_view timelast) {
  platform::DateTime t;
  // An empty LASTCALL gives zeros throughout, and the year then counts as 1980, so real messages
  // are newer than the marker.
  t.month = leading_number(part(lastcall, 0, 2));
  t.day = leading_number(part(lastcall, 3, 2));
  t.year = leading_number(part(lastcall, 6, 4));
  t.hour = leading_number(part(timelast, 0, 2));
  t.minute = leading_number(part(timelast, 3, 2));
  t.second = 0;
  return format_refnum('?', t);
}

ref_maker::ref_maker() : ref_maker(platform::now_local) {}

ref_maker::ref_maker(clock_fn clock) : clock_(std::move(clock)) {}

std::string ref_maker::make(char letter) {
  std::lock_guard<std::mutex> busy(busy_);
  return make_locked(letter, nullptr);
}

std::string ref_maker::make_after(char letter, std::string_view taken) {
  const platform::DateTime floor = moment_of_ref(taken);
  std::lock_guard<std::mutex> busy(busy_);
  return make_locked(letter, &floor);
}

std::string ref_maker::make_locked(char letter, const platform::DateTime* floor) {
  platform::DateTime t = clock_();
  // The order of these two steps matters little to the result but both are needed: the first
  // passes the previous REF#, the second can only move further on. With clock and previous at
  // second 5 and a floor of 9, t becomes 6 and then 10.
  if (made_ && !later(t, last_)) t = next_second(last_);
  if (floor && !later(t, *floor)) t = next_second(*floor);
  last_ = t;
  made_ = true;
  previous_ = format_refnum(to_upper(letter), t);
  return previous_;
}

std::string ref_maker::previous() const {
  std::lock_guard<std::mutex> busy(busy_);
  return previous_;
}

void ref_maker::reset() {
  std::lock_guard<std::mutex> busy(busy_);
  previous_.clear();
  // last_ keeps its old value, but with made_ false make_locked does not look at it, so the next
  // REF# may be earlier than those before the reset.
  made_ = false;
}
