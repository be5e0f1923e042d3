#include "supervisor/startup.h"

#include <gtest/gtest.h>

TEST(Startup, TheVersionCheckNamesTheHost) {
  const struct {
    int major, minor;
    bool passes;
  } cases[] = {{6, 1, true}, {2, 0, true}, {20, 0, true}, {1, 2, true}, {1, 20, true},
               {1, 0, false}, {1, 10, false}, {10, 10, false}, {0, 0, false}};
  for (const auto& c : cases) {
    std::string error = os_version_error({"Linux", c.major, c.minor});
    EXPECT_EQ(error.empty(), c.passes) << c.major << "." << c.minor;
    if (!c.passes) {
      EXPECT_EQ(error, "Error - Linux version 1.2 or Higher is Required to run \"Vorlan BBS\"\r\n");
    }
  }
}
