/*
 * Starts real child programs through run_program and judges them by what they leave behind: files
 * in the temporary directory, text in a pipe, the values in result_codes and the calls made to the
 * hooks. The hooks and the file state are shared with the code under test, so each test sets what
 * it needs and the fixture puts them back. Two further tests cover alloc_seg and free_seg, the
 * second of which ends the process.
 */
#include "common/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/file_test_support.h"
#include "common/segments.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/test_support.h"

using namespace platform;

namespace {

class RunProgram : public TempDirTest {
 protected:
  // The hooks a test installs hold references to its local vectors, so they must not stay
  // installed after it. The caller handle and inherit_line are put back as well, or the next test
  // would start with a line to pass on.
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
  // The explicit length 12 keeps the NUL that ends the variable: "GREETING=hi" is 11 characters,
  // and a view made from the bare literal would stop before the NUL.
  ASSERT_EQ(run_program(nullptr, EXEC_SYNC, "/c echo ran > " + path("out") + "; exit 3",
                        std::string_view("GREETING=hi\0", 12), &codes, "cmd.exe"),
            0);
  EXPECT_EQ(read("out"), "ran\n");
  // The 0 returned above only says that the child could be run; the child's own "exit 3" arrives
  // here.
  EXPECT_EQ(codes.code_result, 3u);
  ASSERT_EQ(started.size(), 1u);
  // The end is already reported when run_program returns, because EXEC_SYNC waits for the child.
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
  // The child writes to the descriptor by its number, so the text can reach the file only if that
  // same descriptor is open in the child.
  const std::string cmd = "/c echo via-line >&" + std::to_string(line);
  result_codes codes;
  // The failed redirection is the shell's own affair: run_program still returns 0, and the empty
  // file is the evidence.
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
  // A background child is not waited for, so its file is polled, 100 times 20 ms or about two
  // seconds at most.
  for (int i = 0; i < 100 && read("done").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read("done"), "done\n");
  // "done" was written after the attempt on the line, so the unchanged text means that the attempt
  // failed, not that it is still to come.
  EXPECT_EQ(read("line"), "via-line\n");
  (void)close_file(line);
}

TEST_F(RunProgram, AMissingProgramIsReported) {
  std::string object;
  result_codes codes;
  EXPECT_NE(run_program(&object, EXEC_SYNC, "", "", &codes, path("no-such-program")), 0);
  EXPECT_FALSE(object.empty());
}

// The child runs in its directory, on the handles it is given, in a group
// of its own that hang_up_group ends whole; the starter stays where it is.
TEST_F(RunProgram, AChildGetsItsDirectoryHandlesAndGroup) {
  const std::string here = os_current_dir();
  std::filesystem::create_directory(path("ext"));
  File in_read, in_write, out_read, out_write;
  ASSERT_EQ(os_make_pipe(in_read, in_write), 0);
  ASSERT_EQ(os_make_pipe(out_read, out_write), 0);
  run_options how;
  how.cwd = path("ext");
  how.new_group = true;
  how.std_in = in_read.fd();
  how.std_out = out_write.fd();
  how.shell_mapping = false;
  result_codes codes;
  // The child blocks in "read w" until the test writes to the pipe, so run_program has to return
  // while it is still running.
  ASSERT_EQ(run_program(nullptr, EXEC_ASYNCRESULT, "-c \"read w; pwd; echo $w; sleep 30 & sleep 31\"", "",
                        &codes, "/bin/sh", how),
            0);
  const pid_t pid = static_cast<pid_t>(codes.code_terminate);
  std::size_t n = 0;
  ASSERT_EQ(os_write(in_write.fd(), "word\n", 5, n), 0);
  (void)out_write.close();
  // The output can arrive in pieces, so it is gathered until the echoed word is there, with up to
  // ten seconds for each wait.
  std::string out;
  char buf[256];
  while (out.find("word\n") == std::string::npos && os_wait_readable(out_read.fd(), 10000) &&
         os_read(out_read.fd(), buf, sizeof buf, n) == 0 && n > 0)
    out.append(buf, n);
  EXPECT_EQ(out, path("ext") + "\nword\n");
  EXPECT_EQ(os_current_dir(), here);
  ASSERT_TRUE(group_alive(pid));
  // Both sleeps started (a moment after the echo).
  EXPECT_TRUE(platform::testing::wait_until([&] { return process_descendants(pid).size() == 2; }, 10000));
  hang_up_group(pid, 2000);
  EXPECT_FALSE(group_alive(pid));
}

// Without the shell mapping "cmd.exe" is only a program name.
TEST_F(RunProgram, WithoutTheShellMappingArgumentsAreNeverShellText) {
  run_options how;
  how.shell_mapping = false;
  result_codes codes;
  // There is no program called cmd.exe to find here, and 2 is the system's code for a file not
  // found.
  EXPECT_EQ(run_program(nullptr, EXEC_SYNC, "/c echo x > " + path("out"), "", &codes, "cmd.exe", how), 2);
  // No shell reads this command, so ">" is just another argument for echo and the file is never
  // made.
  ASSERT_EQ(run_program(nullptr, EXEC_SYNC, "\"a;b\" > " + path("out"), "", &codes, "/bin/echo", how), 0);
  EXPECT_EQ(read("out"), "");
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
  // The address of a local variable was never handed out by alloc_seg. The pattern is a regular
  // expression matched against standard error, hence the escaped parenthesis.
  EXPECT_EXIT((void)free_seg(&not_a_segment), ::testing::ExitedWithCode(2),
              "Error 6 calling \"DosFreeSeg\\(");
}
