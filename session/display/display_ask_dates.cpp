// D, J and Y: typed dates checked, counted and turned back into dates.
#include <string>

#include "common/datafile.h"
#include "common/dates.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/display/display_ask.h"
#include "session/display/display_ask_parts.h"

namespace {

// Takes the text of STRING n, converts it and writes the result back over it, with a fixed value
// where the text is no date.
char dateformat() { return to_upper(session().online_user->DATEFORMAT); }

}  // namespace

void check_date(int n) {
  std::string s(string_value(n));
  norm_date(s);
  if (!valid_date(s)) s = "01/01/1980";
  if (dateformat() == 'E') s = date_to_user(s, 'E');
  set_string_value(n, s);
}

void date_to_days(int n) {
  std::string s(string_value(n));
  norm_date(s);
  // A text that is no valid date counts as 0.
  set_string_value(n, valid_date(s) ? str_printf("%ld", long(day_count(s))) : std::string("0"));
}

void days_to_date(int n) {
  std::string_view v = string_value(n);
  std::string s = "01/01/1900";
  // An empty text or one starting with a minus keeps 01/01/1900.
  if (!v.empty() && v[0] >= '0' && v[0] <= '9' && read_signed32(v) >= 0) {
    s = day_count_date(read_signed32(v));
    norm_date(s);
  }
  set_string_value(n, date_to_user(s, session().online_user->DATEFORMAT));
}
