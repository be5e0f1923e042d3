/*
 * Writes text that is too long, unterminated or shorter than before into zeroed records and checks
 * that it stays within its own field.
 */
#include "common/user_rec.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(UserRec, TextFieldsAreBoundedBothWays) {
  user_rec u{};
  set_user_text(u.FIRSTNAME, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 26 > 20
  EXPECT_EQ(user_text(u.FIRSTNAME), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(u.FIRSTNAME[20], 0);
  EXPECT_EQ(u.MIDDLENAME[0], 0) << "write spilled into the next field";

  // A damaged record without terminator is read only up to its width.
  std::memset(u.CITY, 'C', sizeof u.CITY);
  // With no zero anywhere, the view covers all 21 bytes, one more than set_user_text can store.
  EXPECT_EQ(user_text(u.CITY).size(), sizeof u.CITY);

  set_user_text(u.CITY, "X");
  EXPECT_EQ(user_text(u.CITY), "X");
  EXPECT_EQ(u.CITY[1], 0);
  EXPECT_EQ(u.CITY[20], 0) << "stale bytes left after the terminator";
}

TEST(UserRec, AreaListMayFillItsField) {
  user_rec u{};
  set_user_areas(u.MSG_R_AREAS, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(user_text(u.MSG_R_AREAS), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(u.MSG_W_AREAS[0], 0);
  set_user_areas(u.MSG_R_AREAS, "AB");
  EXPECT_EQ(user_text(u.MSG_R_AREAS), "AB");
}
