/*
 * Starts eight processes that append to one record file, waits for them, then reads the file back
 * in the parent. Each record must be whole, carry its own position as its number and hold a writer
 * and sequence pair not met before. With 8 writers of 1000 records the file must end with exactly
 * 8000.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "common/append_probe.h"
#include "common/file_test_support.h"
#include "common/record_file.h"
#include "platform/process.h"

using namespace platform;

namespace {
class Append : public TempDirTest {};
}  // namespace

TEST_F(Append, EightProcessesLeaveEveryRecordWholeAndDistinct) {
  constexpr int WRITERS = 8;
  constexpr std::uint32_t EACH = 1000;
  const std::string file = path("probe.dat");
  std::vector<pid_t> pids;
  for (int w = 0; w < WRITERS; ++w) {
    pid_t pid = 0;
    ASSERT_EQ(run_async({RECORD_APPEND_HELPER, file, std::to_string(w), std::to_string(EACH)},
                        ProcessOptions{}, pid),
              0);
    pids.push_back(pid);
  }
  // Waiting starts after all the writers have been started; a wait inside the first loop would run
  // them one after another and their appends would not overlap.
  for (pid_t pid : pids) {
    int code = -1;
    ASSERT_EQ(wait_process(pid, 50000, code), 0);
    EXPECT_EQ(code, 0);
  }
  RecordFile<append_probe> f;
  ASSERT_EQ(f.open(file, "PROBE"), 0);
  ASSERT_EQ(f.count(), WRITERS * EACH);
  EXPECT_EQ(std::filesystem::file_size(file), WRITERS * EACH * sizeof(append_probe));
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  // The signed -1 lets a writer's first sequence number be 0.
  std::vector<std::int64_t> last(WRITERS, -1);
  for (std::uint32_t n = 0; n < f.count(); ++n) {
    append_probe p{};
    ASSERT_EQ(f.read(n, p), 0);
    ASSERT_TRUE(probe_whole(p)) << "record " << n;
    // The value indexes last below, so a bad one must end the test here.
    ASSERT_LT(p.writer, std::uint32_t(WRITERS));
    // Packed fields are compared as values (+): a reference to one may be misaligned.
    EXPECT_EQ(+p.RECNUM, n);
    EXPECT_TRUE(seen.insert({p.writer, p.seq}).second) << "twice: " << p.writer << "/" << p.seq;
    // Each writer's records appear in the order it wrote them.
    EXPECT_GT(std::int64_t(p.seq), last[p.writer]);
    last[p.writer] = p.seq;
  }
  EXPECT_EQ(seen.size(), std::size_t(WRITERS * EACH));
}
