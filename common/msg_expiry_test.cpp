/*
 * Checks the two date tests against tables of a text, a fixed current date and the expected
 * result, so the outcome does not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg_expiry.h"

namespace {

// The time of day keeps its default, as the expiry code reads only year, month and day.
platform::DateTime day(int year, int month, int d) {
  platform::DateTime t;
  t.year = year;
  t.month = month;
  t.day = d;
  return t;
}

TEST(MsgExpiry, TypedExpiryDateTable) {
  struct row {
    const char* typed;
    platform::DateTime today;
    int result;
  };
  // The 29 February rows cover the leap year rule: 2028 divides by 4 and 2400 by 400, while 2100
  // divides by 100 only and 2027 not even by 4.
  const std::vector<row> rows = {
      {"03/14/2026", day(2026, 3, 14), 1},  // today is refused
      {"03/15/2026", day(2026, 3, 14), 0},  // tomorrow is accepted
      {"01/01/2027", day(2026, 12, 31), 0},
      {"12/31/2025", day(2026, 1, 1), 1},
      {"02/14/2026", day(2026, 3, 14), 1},  // an earlier month this year
      {"02/29/2028", day(2026, 3, 14), 0},
      {"02/29/2400", day(2026, 3, 14), 0},
      {"02/29/2100", day(2026, 3, 14), 1},
      {"02/29/2027", day(2026, 3, 14), 1},
      {"04/31/2027", day(2026, 3, 14), 1},
      {"04/30/2027", day(2026, 3, 14), 0},
      {"04/00/2027", day(2026, 3, 14), 1},
      {"13/01/2027", day(2026, 3, 14), 1},
      {"00/01/2027", day(2026, 3, 14), 1},
      {"4/1/2027", day(2026, 3, 14), 1},     // not normalised
      {" 04/01/2027 ", day(2026, 3, 14), 0},  // blanks removed
      {"04-01-2027", day(2026, 3, 14), 1},
      {"04/01/20271", day(2026, 3, 14), 1},
      {"", day(2026, 3, 14), 1},
      {"   ", day(2026, 3, 14), 1},
  };
  for (const row& r : rows) {
    std::string text = r.typed;
    EXPECT_EQ(valid_expiry_date(text, r.today), r.result) << "\"" << r.typed << "\"";
  }
  // The table looks at the result only; this shows that the caller's own string loses its blanks.
  std::string spaced = " 04/01/2027 ";
  (void)valid_expiry_date(spaced, day(2026, 3, 14));
  EXPECT_EQ(spaced, "04/01/2027");
}

TEST(MsgExpiry, ExpiredTable) {
  struct row {
    const char* expdate;
    platform::DateTime today;
    bool expired;
  };
  // For 12/31/2025 against 1 January 2026 both month and day are larger than today's, so the row
  // passes only if the year is compared first.
  const std::vector<row> rows = {
      {"", day(2026, 3, 14), false},             // never expires
      {"03/14/2026", day(2026, 3, 14), true},    // today: expired from its first moment
      {"03/15/2026", day(2026, 3, 14), false},
      {"03/13/2026", day(2026, 3, 14), true},
      {"12/31/2025", day(2026, 1, 1), true},     // across a year end
      {"01/01/2027", day(2026, 12, 31), false},
      {"02/28/2026", day(2026, 3, 1), true},
      {"04/01/2026", day(2026, 3, 31), false},
  };
  for (const row& r : rows)
    EXPECT_EQ(date_expired(r.expdate, r.today), r.expired) << "\"" << r.expdate << "\"";
  EXPECT_EQ(date_text(day(2026, 3, 4)), "03/04/2026");
}

}  // namespace
