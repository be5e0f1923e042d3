// XMODEM and YMODEM from zsend: to lrzsz's rb and rx, and YMODEM-G to the
// tests' own receiver.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

// The times hold no date, so a session over midnight ends "before" it starts: 23:59:50 to 00:00:05
// is 86390 to 5, a difference of 86385, and passes. An end just a few seconds too early fails. The
// unary plus promotes the fields to int, so that a failure prints numbers even for byte-sized
// ones.
void check_times(const zstruct& z) {
  long start = z.start_hour * 3600L + z.start_min * 60 + z.start_sec;
  long end = z.end_hour * 3600L + z.end_min * 60 + z.end_sec;
  EXPECT_LT(+z.end_hour, 24);
  EXPECT_LT(+z.end_min, 60);
  EXPECT_LT(+z.end_sec, 60);
  EXPECT_TRUE(end >= start || start - end > 80000) << start << " " << end;
}

struct BatchCase {
  const char* name;
  char proto;
  std::vector<std::string> extra;  // zsend arguments before the session's
  bool own_receiver;
  std::vector<std::size_t> sizes;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class YmodemBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(YmodemBatch, EveryFileArrivesWhole) {
  const BatchCase& c = GetParam();
  Dirs d;
  Transfer t;
  t.proto = c.proto;
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    std::string p = d.send + "/y" + std::to_string(i);
    // Each file has its own seed, so swapped or repeated contents do not compare equal.
    write_random(p, c.sizes[i], unsigned(i + 11));
    t.files.push_back(p);
  }
  // Own arguments need the segment and the name added after them; with none, t.args stays empty.
  if (!c.extra.empty()) {
    t.args = c.extra;
    t.args.push_back("-@" + zstruct_name(7));
    t.args.push_back("dummynam.");
  }
  if (c.own_receiver) {
    std::string dir = d.recv;
    // The lambda keeps its own copy of the directory, so it does not depend on this block's local
    // string.
    t.peer = [dir](int fd) { return ymodem_g_receive(fd, dir); };
  } else {
    t.receiver = {"rb"};
    t.recv_dir = d.recv;
  }
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0) << o.err;
  EXPECT_EQ(o.receiver_exit, 0) << o.receiver_err;
  EXPECT_EQ(std::size_t{o.seg.file_count}, c.sizes.size());
  EXPECT_TRUE(o.segment_removed);
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    std::string n = "/y" + std::to_string(i);
    EXPECT_TRUE(same_file(d.send + n, d.recv + n)) << n;
  }
  check_times(o.seg);
}

// The sizes cover a single byte, an exactly full block and a partly filled last one. 70001 bytes
// make 547 blocks of 128 and 300000 make 293 of 1024, so the one-byte block number wraps past 255.
INSTANTIATE_TEST_SUITE_P(
    Matrix, YmodemBatch,
    ::testing::Values(BatchCase{"Blocks128ToRb", 'Y', {"-b"}, false, {1, 128, 1000, 70001}},
                      BatchCase{"Blocks1KToRb", 'Y', {}, false, {1, 1024, 3000, 300000}},
                      BatchCase{"YmodemG", 'G', {}, true, {1, 3000, 5u << 20}}),
    [](const auto& info) { return std::string(info.param.name); });

struct XCase {
  const char* name;
  std::vector<std::string> zsend;  // all arguments but the segment and name
  std::vector<std::string> rx;
  // Upper bound of the padding: it must be shorter than one block of this size.
  std::size_t block;
};
void PrintTo(const XCase& c, std::ostream* os) { *os << c.name; }

class XmodemToRx : public ::testing::TestWithParam<XCase> {};

// XMODEM carries no length: the file's bytes, then only 0x1A to the end of
// the last block.
TEST_P(XmodemToRx, TheFileThenOnlyPadding) {
  const XCase& c = GetParam();
  Dirs d;
  // 100077 is no multiple of 128: 781 blocks leave 109 bytes, so the last 128-byte block carries
  // 19 bytes of padding.
  const std::size_t size = 100000 + 77;
  write_random(d.send + "/x.bin", size, 21);
  Transfer t;
  t.proto = 'X';
  t.files = {d.send + "/x.bin"};
  t.args = c.zsend;
  t.args.push_back("-@" + zstruct_name(7));
  t.args.push_back("dummynam.");
  t.receiver = {"rx"};
  t.receiver.insert(t.receiver.end(), c.rx.begin(), c.rx.end());
  // XMODEM sends no file name either, so rx has to be told one.
  t.receiver.push_back("x.bin");
  t.recv_dir = d.recv;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0) << o.err;
  EXPECT_EQ(o.receiver_exit, 0) << o.receiver_err;
  EXPECT_EQ(+o.seg.file_count, 1);
  std::vector<unsigned char> sent = read_bytes(d.send + "/x.bin");
  std::vector<unsigned char> got = read_bytes(d.recv + "/x.bin");
  // Must stop the test when the file is short, since std::equal below reads sent.size() bytes from
  // got.
  ASSERT_GE(got.size(), sent.size());
  EXPECT_LT(got.size(), sent.size() + c.block);
  // 128 rather than c.block: this also holds when a 1K transfer ends in 128-byte blocks.
  EXPECT_EQ(got.size() % 128, 0u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + long(sent.size()), got.end(), [](unsigned char b) { return b == 0x1A; }));
  check_times(o.seg);
}

// Without -c rx asks for the checksum, with it for the CRC, so both block trailers are covered.
INSTANTIATE_TEST_SUITE_P(
    Matrix, XmodemToRx,
    ::testing::Values(XCase{"Checksum", {"-b", "-X"}, {}, 128},
                      XCase{"Crc", {"-b", "-X"}, {"-c"}, 128},
                      XCase{"OneK", {"-b", "-k", "-X"}, {"-c"}, 1024},
                      // -7 masks no block framing: masked, every block would fail.
                      XCase{"SevenBitOption", {"-b", "-7", "-X"}, {"-c"}, 128}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xfer_test
