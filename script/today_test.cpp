/*
 * Checks the replacement of @TODAY with fixed day counts, then with the clock's own date.
 */
#include "script/today.h"

#include <gtest/gtest.h>

#include "common/dates.h"
#include "platform/clock.h"

namespace script {

TEST(Today, FirstTodayBecomesFiveDigits) {
  struct Case {
    const char* in;
    std::uint32_t today;
    const char* out;
  };
  // Covers a plain replacement, zero filling with a second @TODAY left alone, a count wider than
  // five digits, and a statement without the name.
  const Case cases[] = {
      {"IF(@EXPDATE<@TODAY){", 46000, "IF(@EXPDATE<46000){"},
      {"@TALLY1=@TODAY+@TODAY", 61, "@TALLY1=00061+@TODAY"},
      {"@TALLY1=@TODAY", 123456, "@TALLY1=123456"},
      {"@TALLY1=1", 5, "@TALLY1=1"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    insert_today(s, c.today);
    EXPECT_EQ(s, c.out);
  }
  // The clock's date, as the 1900 count; the two reads may straddle midnight.
  const std::uint32_t before = today_day_count();
  std::string s = "@TODAY";
  const std::uint32_t used = insert_today(s);
  EXPECT_TRUE(used == before || used == before + 1);
  // The date reads MM/DD/YYYY, so the year starts at position 6.
  EXPECT_EQ(day_count_date(std::int32_t(used)).substr(6), std::to_string(platform::now_local().year));
  EXPECT_EQ(std::stoul(s), used);
}

}  // namespace script
