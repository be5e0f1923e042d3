// msgxport's dates and the packet's text pieces.
#include <cstdlib>

#include "common/text.h"
#include "offline/msgxport.h"
#include "offline/offline_names.h"
#include "offline/packet.h"

namespace offline {
namespace {

// Reads LEN digits from POS and gives -1 when one of them is no digit. It stops at the end of S,
// so a short string gives the value of the digits that are there, or 0.
int number_at(std::string_view s, std::size_t pos, std::size_t len) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len && i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool is_line_end(char c) { return c == '\n' || c == '\0' || c == '\x1a'; }

}  // namespace

// Turns DATE into MM/DD/YYYY in place: "01.03.1990" becomes "03/01/1990". It may be rewritten even
// when a later check refuses it. The length is checked first because the rest reads fixed
// positions.
bool check_date(std::string& date, std::ostream& out) {
  const char* d = date.c_str();
  if (date.size() != 10) {
    out << str_printf("\a Error - Invalid Date \"%s\" - not 10 characters!\r\n", d);
    return false;
  }
  if (date[2] == '.' && date[5] == '.') date = date.substr(3, 2) + "/" + date.substr(0, 2) + "/" + date.substr(6);
  // The assignment may have moved the string's buffer, so the pointer is taken again.
  d = date.c_str();
  const int month = number_at(date, 0, 2), day = number_at(date, 3, 2), year = number_at(date, 6, 4);
  if (date[2] != '/' || date[5] != '/' || month < 0 || day < 0 || year < 0) {
    out << str_printf("\a Error - Invalid date \"%s\" (not MM/DD/YYYY or DD.MM.YYYY)\r\n", d);
    return false;
  }
  if (month < 1 || month > 12) {
    out << str_printf("\a Error - \"%s\": Month not in range of 1 to 12\r\n", d);
    return false;
  }
  if (day < 1 || day > 31) {
    out << str_printf("\a Error - \"%s\": Day not in range of 1 to 31\r\n", d);
    return false;
  }
  if (year < 1980 || year > 2100) {
    out << str_printf("\a Error - \"%s\": Year not in range of 1980 to 2100\r\n", d);
    return false;
  }
  // 2023 fails the first test, 2100 the second, and 2000 passes both and may have 29 days.
  if (month == 2) {
    if (year % 4 != 0 && day > 28) {
      out << str_printf("\a Error - \"%s\": Only 28 days in Feb in non-leapyears!\r\n", d);
      return false;
    }
    if (year % 100 == 0 && year % 400 != 0 && day > 28) {
      out << str_printf("\a Error - \"%s\": Only 28 days in Feb on leap-century!\r\n", d);
      return false;
    }
    if (day > 29) {
      out << str_printf("\a Error - \"%s\": Only 29 days in Feb on leapyears!\r\n", d);
      return false;
    }
  }
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30) {
    out << str_printf("\a Error - \"%s\": Only 30 days in %s\r\n", d, month_name(month));
    return false;
  }
  return true;
}

// Compares year, month and day in turn, at their places in MM/DD/YYYY. Both dates must have that
// form, as check_date leaves them.
int compare_dates(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  for (auto [pos, len] : {std::pair{6, 4}, std::pair{0, 2}, std::pair{3, 2}}) {
    const int x = number_at(a, pos, len), y = number_at(b, pos, len);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

// Both forms swap the first two numbers, so the same steps serve either way. A blank or short
// date, one already in the wanted form, or an unknown FMT comes back unchanged.
std::string format_date(std::string_view date, char fmt) {
  if (date.empty() || date[0] == ' ' || date.size() < 10) return std::string(date);
  fmt = to_upper(fmt);
  if (fmt == 'U' && date[2] != '/')
    return str_printf("%02d/%02d/%04d", number_at(date, 3, 2), number_at(date, 0, 2), number_at(date, 6, 4));
  if (fmt == 'E' && date[2] != '.' && (date[2] == '/' || date[5] == '/'))
    return str_printf("%02d.%02d.%04d", number_at(date, 3, 2), number_at(date, 0, 2), number_at(date, 6, 4));
  return std::string(date);
}

std::string boxed_title(std::string_view title) {
  const std::size_t n = title.size();
  // Centres the box: a title of 10 gives a box of 14 behind 32 blanks. Above 72 characters there
  // is no indent, as the unsigned 74 - n could wrap around.
  const std::string indent(n + 4 <= 76 ? (74 - n) / 2 : 0, ' ');
  const std::string stars = indent + std::string(n + 4, '*') + "\r\n";
  const std::string sides = indent + "*" + std::string(n + 2, ' ') + "*\r\n";
  return "\r\n" + stars + sides + indent + "* " + std::string(title) + " *\r\n" + sides + stars;
}

// The reader takes a line up to LF, NUL or ^Z, and at most
// PACKET_LINE_MAX bytes at a time: at each start of such a line the text
// must not hold the 77 dashes that end the message.
std::string packet_text(std::string_view text) {
  const std::string dashes(MESSAGE_END_DASHES, '-');
  std::string out;
  out.reserve(text.size() + 2);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (column == 0 && text.compare(i, dashes.size(), dashes) == 0) {
      out += ' ';
      // The added blank takes up one of the reader's bytes, so it must count.
      ++column;
    }
    const char c = text[i];
    out += c;
    column = is_line_end(c) ? 0 : column + 1;
    // The reader starts a new piece here without a line end. Of 200 dashes, a blank and 99 fill
    // the first piece, and the remaining 101 are checked anew and get their own blank.
    if (column == PACKET_LINE_MAX) column = 0;
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

}  // namespace offline
