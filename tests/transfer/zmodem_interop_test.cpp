// ZMODEM from zsend to lrzsz's rz, every file compared byte for byte.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

// Each Case row drives one batch through the same test body. The body writes the row's files as
// f0.bin, f1.bin and so on, then run_transfer sends them to rz over the row's line. The Outcome
// must show both programs exiting 0, the full file count, a removed segment and plausible times.
// The index in sizes names both copies of a file, so the final loop rebuilds the names to compare
// them.
struct Case {
  const char* name;
  std::vector<std::size_t> sizes;  // SIZE_MAX: every byte value, twice over
  std::vector<std::string> rz_flags;
  LineKind line;
  std::size_t flip_every;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Converts to the largest size_t, so it can't be mistaken for a size that a row would really ask
// for.
constexpr std::size_t kEvery = static_cast<std::size_t>(-1);

std::string tail(const std::string& s) { return s.size() > 3000 ? s.substr(s.size() - 3000) : s; }

class ZmodemToRz : public ::testing::TestWithParam<Case> {};

// The unary plus promotes narrow fields to int, so a failed check prints a number and not a
// character.
void check_times(const zstruct& z) {
  EXPECT_GE(+z.start_hour, 0);
  EXPECT_LT(+z.start_hour, 24);
  EXPECT_LT(+z.start_min, 60);
  EXPECT_LT(+z.start_sec, 60);
  EXPECT_LT(+z.end_hour, 24);
  EXPECT_LT(+z.end_min, 60);
  EXPECT_LT(+z.end_sec, 60);
  // A run from 23:59:50 to 00:00:05 gives start 86390 and end 5; the difference of 86385 passes as
  // a wrap past midnight. An end one second before its start fails.
  long start = z.start_hour * 3600L + z.start_min * 60 + z.start_sec;
  long end = z.end_hour * 3600L + z.end_min * 60 + z.end_sec;
  EXPECT_TRUE(end >= start || start - end > 80000) << start << " " << end;  // midnight
}

TEST_P(ZmodemToRz, EveryFileArrivesWhole) {
  const Case& c = GetParam();
  platform::testing::TempRuntime dir;
  std::filesystem::create_directories(dir / "send");
  std::filesystem::create_directories(dir / "recv");
  Transfer run;
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    std::string path = dir / ("send/f" + std::to_string(i) + ".bin");
    if (c.sizes[i] == kEvery) {
      std::vector<unsigned char> all;
      for (int r = 0; r < 2; ++r)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
      write_bytes(path, all);
    } else {
      write_random(path, c.sizes[i], static_cast<unsigned>(i + 1));
    }
    run.files.push_back(path);
  }
  run.receiver = {"rz"};
  run.receiver.insert(run.receiver.end(), c.rz_flags.begin(), c.rz_flags.end());
  run.recv_dir = dir / "recv";
  run.line = c.line;
  run.relay.flip_every = c.flip_every;
  run.timeout_ms = 60000;
  Outcome o = run_transfer(run);
  EXPECT_EQ(o.sender_exit, 0) << tail(o.err);
  EXPECT_EQ(o.receiver_exit, 0) << tail(o.receiver_err);
  EXPECT_EQ(std::size_t{o.seg.file_count}, c.sizes.size());
  EXPECT_TRUE(o.segment_removed);
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every damaged
  // file.
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    std::string name = "f" + std::to_string(i) + ".bin";
    EXPECT_TRUE(same_file(dir / ("send/" + name), dir / ("recv/" + name))) << name;
  }
  check_times(o.seg);
}

// Edges puts sizes on both sides of 1024, plus an empty file. In FlippedBits, 5242880 bytes with a
// flip interval of 102400 leave room for about 51 flips. The row name becomes part of the test
// name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ZmodemToRz,
    ::testing::Values(
        Case{"OneSmall", {1}, {}, LineKind::pty, 0},
        Case{"Edges", {0, 1, 1023, 1024, 1025, 2048, 3000}, {}, LineKind::pty, 0},
        Case{"TenFiles", {10, 200, 3000, 5000, 1, 70000, 4096, 12, 999, 65536}, {}, LineKind::socket, 0},
        Case{"EveryByte", {kEvery, 3000}, {}, LineKind::pty, 0},
        Case{"EscapeAll", {kEvery, 100000, 5}, {"-e"}, LineKind::pty, 0},
        Case{"Big", {5u << 20}, {}, LineKind::pty, 0},
        Case{"BigOnSocket", {5u << 20, 1025}, {}, LineKind::socket, 0},
        Case{"FlippedBits", {5u << 20}, {}, LineKind::pty, 100 * 1024},
        Case{"FlippedBitsOnSocket", {3u << 20, 300000, 777}, {}, LineKind::socket, 100 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xfer_test
