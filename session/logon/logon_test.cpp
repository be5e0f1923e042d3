/*
 * Checks two logon rules with fixed tables: how a typed birth date gets its century, and how the
 * stored transfer rate is adjusted when the line speed changes.
 */
#include "session/logon/logon.h"

#include <gtest/gtest.h>

#include "common/dates.h"

// The reference year is 2026, so "27" becomes 1927 because 2027 lies ahead, while "20" stays 2020.
// Dots mean day first, and the result is month first.
TEST(BirthDate, ATwoDigitYearTakesTheCenturyThatPutsTheDateInThePast) {
  const struct {
    const char* typed;
    const char* want;
  } cases[] = {
      {"06/01/60", "06/01/1960"}, {"06/01/20", "06/01/2020"}, {"06/01/27", "06/01/1927"},
      {"30.01.60", "01/30/1960"}, {"06/01/1960", "06/01/1960"}, {"6/1/05", "06/01/2005"},
  };
  for (const auto& c : cases) EXPECT_EQ(norm_birth_date(c.typed, 2026), c.want) << c.typed;
  // The general rule stays: a two-digit year is of this century (expiry
  // dates lie ahead).
  std::string expiry = "06/01/60";
  norm_date(expiry, 2026);
  EXPECT_EQ(expiry, "06/01/2060");
}

// 240 at 2400 becomes 240 * 9600 / 2400 = 960. With no earlier speed (0) the estimate stays.
TEST(RateCps, TheEstimateFollowsTheRatioOfTheRates) {
  const struct {
    std::int16_t cps, last;
    std::uint16_t now;
    std::int16_t want;
  } cases[] = {{240, 2400, 9600, 960}, {960, 9600, 2400, 240}, {240, 0, 9600, 240}, {240, 2400, 2400, 240}};
  for (const auto& c : cases) {
    user_rec u{};
    u.CPS = c.cps;
    u.LAST_BAUD = c.last;
    rate_cps(u, c.now, 1);
    EXPECT_EQ(+u.CPS, c.want) << c.cps << " " << c.last << " " << c.now;
    EXPECT_EQ(static_cast<std::uint16_t>(u.LAST_BAUD), c.now);
    EXPECT_EQ(u.LAST_EC, 1);
  }
}
