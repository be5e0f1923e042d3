// The pieces of the menus and screens that are plain computation.
#include "session/menus/menu.h"

#include <gtest/gtest.h>

#include "session/logon/logon_screens.h"
#include "session/menus/user_search.h"

namespace {

// Each paging limit is tested together with the second just outside it, which pins both ends as
// inclusive.
TEST(MenuTime, TimeOfDayAndPagingHours) {
  EXPECT_EQ(time_of_day_text(30000), "08:20");
  EXPECT_EQ(time_of_day_text(0), "00:00");
  EXPECT_EQ(time_of_day_text(86399), "23:59");
  const std::uint32_t eight = 8 * 3600, five = 17 * 3600;
  EXPECT_TRUE(within_paging_hours(eight, five, five));
  EXPECT_FALSE(within_paging_hours(eight, five, five + 1));
  EXPECT_TRUE(within_paging_hours(eight, five, eight));
  EXPECT_FALSE(within_paging_hours(eight, five, eight - 1));
  // A range across midnight never matches.
  for (std::uint32_t now : {0u, 23u * 3600, 5u * 3600, 12u * 3600})
    EXPECT_FALSE(within_paging_hours(22 * 3600, 6 * 3600, now)) << now;
}

// Format 'U' shows hour 0 as 12 AM and 13 as 1 PM; 'E' shortens the names and uses 24 hours
// without padding; 'X' stands for any other letter and keeps the long names with 24 hours.
TEST(TimeLeft, TwelveAndTwentyFourHourClocks) {
  const struct {
    int hour, minute;
    char format;
    const char* want;
  } cases[] = {
      {0, 30, 'U', "Monday - 21 December 2026 -  12:30 AM"},
      {0, 30, 'E', "Mon - 21 Dec 2026 -  0:30"},
      {12, 5, 'U', "Monday - 21 December 2026 -  12:05 PM"},
      {13, 5, 'U', "Monday - 21 December 2026 -  1:05 PM"},
      {13, 5, 'X', "Monday - 21 December 2026 -  13:05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(time_left_date_line(1, 21, 12, 2026, c.hour, c.minute, c.format), c.want) << c.hour << c.format;
}

// The number is the remainder of calls by n, with n in place of 0: 10 calls and 5 quotes give 5, 6
// calls give 1. No quotes give 0.
TEST(Quotes, CallsWalkThroughTheQuotes) {
  const struct {
    std::uint32_t calls, n, want;
  } cases[] = {{7, 5, 2}, {10, 5, 5}, {3, 5, 3}, {5, 5, 5}, {6, 5, 1}, {4, 0, 0}, {1, 1, 1}, {9, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(quote_number(c.calls, c.n), c.want) << c.calls << "/" << c.n;
}

// Only 1 takes the singular; 0 is plural.
TEST(WhoIsOn, OneUserIsSingular) {
  EXPECT_EQ(who_count_line(1), "\r\n1 User on system at this time\r\n");
  EXPECT_EQ(who_count_line(0), "\r\n0 Users on system at this time\r\n");
  EXPECT_EQ(who_count_line(2), "\r\n2 Users on system at this time\r\n");
}

// The '?' goes, runs of blanks shrink to one, and the words end up with a blank on both sides.
TEST(UserSearch, InterestWordsMatchAnyWordAsASubstring) {
  std::string words = interest_words("?PM  OS/2");
  EXPECT_EQ(words, " PM OS/2 ");
  EXPECT_TRUE(interests_match(words, " PM COMM"));
  EXPECT_TRUE(interests_match(words, " OS/2"));
  // A longer word that begins with the search word matches too.
  EXPECT_TRUE(interests_match(words, " OS/2WARP"));
  EXPECT_FALSE(interests_match(words, " COMM"));
  EXPECT_EQ(interest_words("?  "), "");
  user_rec u{};
  set_user_text(u.LASTNAME, "SMITH");
  set_user_text(u.FIRSTNAME, "ANN");
  set_user_text(u.MIDDLENAME, "X");
  // The middle name X is set but does not appear in the line.
  EXPECT_EQ(search_id_line(12, u), "\"/12\" = SMITH, ANN ");
}

}  // namespace
