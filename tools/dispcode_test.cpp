/*
 * Checks the scrambled form byte by byte on a two-letter text, then runs dispcode on real files,
 * encoding and decoding with one system number. The failure cases look only for a telling part of
 * each message.
 */
#include "tools/dispcode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/test_support.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Dispcode, EncodesWithTheMarkerAndTheSystemsKeyAndDecodesBack) {
  // 98765: digit sum 35, so the bytes go XOR 0x23, 0xDC, 0x23, ...
  std::string s = tools::scramble_text("AB", 98765);
  // 'A' is 0x41 and becomes 0x62, 'B' is 0x42 and becomes 0x9E; the marker does not use up a key
  // byte.
  EXPECT_EQ(s, std::string("\xFF") + char('A' ^ 0x23) + char('B' ^ 0xDC));
  std::string back;
  ASSERT_TRUE(tools::unscramble_text(s, 98765, back));
  EXPECT_EQ(back, "AB");
  EXPECT_FALSE(tools::unscramble_text("AB", 98765, back));
}

TEST(Dispcode, RoundTripsAFileAndNamesWhatFailed) {
  platform::testing::TempRuntime tmp;
  // The unnamed stream closes at the end of the statement, so the file is complete before dispcode
  // reads it.
  std::ofstream(tmp / "in.bbs", std::ios::binary) << "Hello @U3\r\n";
  std::ostringstream err;
  ASSERT_EQ(tools::dispcode({"encode", "1234", tmp / "in.bbs", tmp / "s.bbs"}, err), 0) << err.str();
  ASSERT_EQ(tools::dispcode({"decode", "1234", tmp / "s.bbs", tmp / "p.bbs"}, err), 0) << err.str();
  EXPECT_EQ(read_all(tmp / "p.bbs"), "Hello @U3\r\n");
  // Without this check, a dispcode that merely copied its input would pass the round trip.
  EXPECT_NE(read_all(tmp / "s.bbs"), read_all(tmp / "in.bbs"));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : {Case{{"decode", "1234", tmp / "in.bbs", tmp / "x"}, "is not scrambled"},
                        Case{{"encode", "12a", tmp / "in.bbs", tmp / "x"}, "is not a number"},
                        Case{{"encode", "1", tmp / "none", tmp / "x"}, "cannot read"},
                        Case{{"encode"}, "usage"}}) {
    std::ostringstream e;
    EXPECT_EQ(tools::dispcode(c.args, e), 1);
    EXPECT_NE(e.str().find(c.says), std::string::npos) << e.str();
  }
}

}  // namespace
