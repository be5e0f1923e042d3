/*
 * Prints a record with a fixed date into a string and looks for exact lines in it. The single test
 * lists the bare defaults first, then changes the same record and lists it again, to cover both
 * sides of the rules for optional lines.
 */
#include "config/config_listing.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/config_checks.h"
#include "platform/test_support.h"

namespace {

// December and weekday 1, Monday, check both name tables; the one-digit hour, minute and second
// check the zero padding.
std::string listing(const node_config& c, int node) {
  std::string buf;
  report out(&buf);
  platform::DateTime when;
  when.year = 2026;
  when.month = 12;
  when.day = 21;
  when.weekday = 1;
  when.hour = 7;
  when.minute = 5;
  when.second = 3;
  print_config(c, node, when, out);
  return buf;
}

}  // namespace

using platform::testing::has;

TEST(ConfigListing, HeadingAndOptionalLines) {
  auto c = std::make_unique<node_config>();
  set_config_defaults(*c, 3);
  std::string l = listing(*c, 3);
  EXPECT_TRUE(l.starts_with(";\r\n; DATA as extracted from TARNINIT.3\r\n;\r\n"
                            "; Printed on Monday - December 21, 2026 - 07:05.03\r\n;\r\n"));
  EXPECT_FALSE(has(l, "RC_"));
  EXPECT_FALSE(has(l, "ERRORCHECK:"));          // not given: no line a re-read would refuse
  EXPECT_FALSE(has(l, "TRACK_UTILIZATION:"));
  EXPECT_FALSE(has(l, "MAINMENU_HDR:"));
  EXPECT_TRUE(has(l, "CMDIO:        5 ; "));
  EXPECT_TRUE(has(l, "DEVICENAME:   COM3 ; Device name for node 3\r\n"));
  EXPECT_TRUE(has(l, "PARENT_SERNUM: 0000000000 ; "));
  // Searches for the character 0 itself, since a std::string can hold one in the middle.
  EXPECT_EQ(l.find('\0'), std::string::npos);  // unset letters show as blanks

  c->CMDIO = 0;
  c->PARENT_SERNUM = 42;
  // Entry 5 is the 2400 baud code. Setting it alone must bring out the whole table, which is why
  // empty lines for 110 and 9600 are expected below.
  set_config_text(c->RC[5], "10");
  c->ERRORCHECK = 'n';
  // With the 14-column key this makes 94 characters; the comment would add 24 and pass the limit
  // of 98.
  set_config_text(c->STARTUP1, std::string(80, 'S'));
  l = listing(*c, 3);
  EXPECT_TRUE(has(l, "CMDIO:        0 ; "));
  EXPECT_TRUE(has(l, "PARENT_SERNUM: 0000000042 ; "));
  EXPECT_TRUE(has(l, "RC_110:        ; Result Code for 110 baud\r\n"));
  EXPECT_TRUE(has(l, "RC_2400:      10 ; Result Code for 2400 baud\r\n"));
  EXPECT_TRUE(has(l, "RC_9600:       ; Result Code for 9600 buad\r\n"));
  EXPECT_TRUE(has(l, "ERRORCHECK:   n ; "));
  // Too long with its comment: the comment goes.
  EXPECT_TRUE(has(l, "STARTUP1:     " + std::string(80, 'S') + "\r\n"));
}
