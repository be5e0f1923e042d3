#include "common/run_program.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/file_test_support.h"
#include "common/segments.h"
#include "platform/file.h"

using namespace platform;

namespace {

class RunProgram : public TempDirTest {
 protected:
  void TearDown() override {
    file_hooks() = file_layer_hooks{};
    file_state().caller_handle = NO_HANDLE;
    file_state().inherit_line = false;
    TempDirTest::TearDown();
  }
};

}  // namespace

TEST_F(RunProgram, WaitsForASynchronousChildAndListsIt) {
  std::vector<pid_t> started, ended;
  file_hooks().child_started = [&](pid_t p) { started.push_back(p); };
  file_hooks().child_ended = [&](pid_t p) { ended.push_back(p); };
  result_codes codes;
  ASSERT_EQ(run_program(nullptr, EXEC_SYNC, "/c echo ran > " + path("out") + "; exit 3",
                        std::string_view("GREETING=hi\0", 12), &codes, "cmd.exe"),
            0);
  EXPECT_EQ(read("out"), "ran\n");
  EXPECT_EQ(codes.code_result, 3u);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started, ended);
  ASSERT_EQ(run_program(nullptr, EXEC_SYNC, "/c echo $GREETING > " + path("env"),
                        std::string_view("GREETING=hi\0", 12), &codes, "cmd.exe"),
            0);
  EXPECT_EQ(read("env"), "hi\n");
}

TEST_F(RunProgram, TheCallersLineGoesOnlyWhenAsked) {
  int line = NO_HANDLE;
  ASSERT_EQ(open_file(path("line"), line, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
            0);
  file_state().caller_handle = line;
  const std::string cmd = "/c echo via-line >&" + std::to_string(line);
  result_codes codes;
  ASSERT_EQ(run_program(nullptr, EXEC_SYNC, cmd, "", &codes, "cmd.exe"), 0);
  EXPECT_EQ(read("line"), "");
  file_state().inherit_line = true;
  ASSERT_EQ(run_program(nullptr, EXEC_SYNC, cmd, "", &codes, "cmd.exe"), 0);
  EXPECT_EQ(read("line"), "via-line\n");
  // A detached child never gets it.
  ASSERT_EQ(run_program(nullptr, EXEC_BACKGROUND, cmd + "; echo done > " + path("done"), "",
                        &codes, "cmd.exe"),
            0);
  EXPECT_GT(codes.code_terminate, 0u);  // its process ID
  for (int i = 0; i < 100 && read("done").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read("done"), "done\n");
  EXPECT_EQ(read("line"), "via-line\n");
  (void)close_file(line);
}

TEST_F(RunProgram, AMissingProgramIsReported) {
  std::string object;
  result_codes codes;
  EXPECT_NE(run_program(&object, EXEC_SYNC, "", "", &codes, path("no-such-program")), 0);
  EXPECT_FALSE(object.empty());
}

TEST(Segments, AllocAndFree) {
  void* sel = nullptr;
  ASSERT_EQ(alloc_seg(100, sel, 0), 0);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(sel)[99], 0);
  EXPECT_EQ(free_seg(sel), 0);
}

TEST(SegmentsDeathTest, FreeingAnUnknownSegmentEndsTheProgram) {
  int not_a_segment = 0;
  EXPECT_EXIT((void)free_seg(&not_a_segment), ::testing::ExitedWithCode(2),
              "Error 6 calling \"DosFreeSeg\\(");
}
