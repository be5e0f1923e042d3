#pragma once
// What the file areas' end-to-end tests share: calls on the demo's pipe
// node that end from the file menu, and the records of file.dat.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "tests/sessions/testbed.h"

namespace demo {

struct FileCalls : PipeNodeTest {
  // G at the file menu ends the call through the logoff.
  void goodbye(Dialogue& g) {
    ASSERT_TRUE(g.step("File Menu (", "g\r"));
    ASSERT_TRUE(g.step("Disconnect? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
    ASSERT_NO_FATAL_FAILURE(ended());
  }
  // Record N of file.dat.
  file_rec record(std::uint32_t n) {
    RecordFile<file_rec> db;
    file_rec r{};
    EXPECT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    EXPECT_EQ(db.read(n, r), 0);
    return r;
  }
};

}  // namespace demo
