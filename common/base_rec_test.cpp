/*
 * Checks how fixed-size database records reach the disk. One test appends three kinds of record
 * and reads back the numbers stamped into them. The others write scrambled base records by base
 * number, read them back through the matching function and then look at the stored bytes, so an
 * error shared by writing and reading would still show.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/file_rec.h"
#include "common/file_test_support.h"
#include "common/filebase_rec.h"
#include "common/msg_rec.h"
#include "common/msgbase_rec.h"
#include "common/rje_rec.h"
#include "common/vln_scramble.h"

namespace {

class BaseRec : public TempDirTest {};

// The databases stamp their own record number on append, cut to the
// field's width.
TEST_F(BaseRec, AppendStampsTheRecordNumber) {
  RecordFile<msg_rec> msgs;
  ASSERT_EQ(msgs.open(path("msg.dat"), "MSG"), 0);
  RecordFile<file_rec> files;
  ASSERT_EQ(files.open(path("file.dat"), "FILE"), 0);
  RecordFile<rje_rec> jobs;
  ASSERT_EQ(jobs.open(path("rje.dat"), "RJE"), 0);
  for (std::uint32_t i = 0; i < 3; ++i) {
    msg_rec m{};
    m.RECNUM = MSG_RECNUM_NEW;
    set_field_text(m.SUBJECT, "subject");
    file_rec f{};
    rje_rec j{};
    j.RECNUM = -7;
    // The 99 here and the odd record numbers set above cannot be mistaken for results, so the
    // values checked later must come from append.
    std::uint32_t n = 99;
    ASSERT_EQ(msgs.append(m, n), 0);
    EXPECT_EQ(n, i);
    ASSERT_EQ(files.append(f, n), 0);
    ASSERT_EQ(jobs.append(j, n), 0);
  }
  msg_rec m{};
  ASSERT_EQ(msgs.read(2, m), 0);
  EXPECT_EQ(+m.RECNUM, 2);
  EXPECT_EQ(field_text(m.SUBJECT), "subject");
  file_rec f{};
  ASSERT_EQ(files.read(1, f), 0);
  EXPECT_EQ(+f.RECNUM, 1);
  rje_rec j{};
  ASSERT_EQ(jobs.read(2, j), 0);
  EXPECT_EQ(+j.RECNUM, 2);
  // Three record lengths and no more: the file has no header.
  EXPECT_EQ(read("msg.dat").size(), 3 * MSG_REC_SIZE);
  EXPECT_EQ(read("file.dat").size(), 3 * FILE_REC_SIZE);
  EXPECT_EQ(read("rje.dat").size(), 3 * RJE_REC_SIZE);
}

// Base n is record n - 1, every byte XORed with the fixed value on disk;
// unscrambled it reads back whole, and a base past the file's end or base
// 0 reads nothing.
TEST_F(BaseRec, VlnRecordsAreScrambledAndPlacedByBaseNumber) {
  {
    RecordFile<msgbase_rec> bases;
    ASSERT_EQ(bases.open(path("msgbase.vln"), "MSGBASE"), 0);
    msgbase_rec b{};
    b.LIST_LEVEL = 0x0105;
    set_field_text(b.BASE_NAME, "Second");
    set_field_text(b.CONF_NAMES[25], "Zed");
    b.CONF_LEVELS[25] = 300;
    // The file is still empty, so writing base 2 first leaves a gap where base 1 belongs.
    ASSERT_EQ(write_vln_base(bases, 2, b), 0);
    EXPECT_EQ(+b.LIST_LEVEL, 0x0105) << "the caller's record was scrambled";
    EXPECT_EQ(write_vln_base(bases, 0, b), platform::ERROR_INVALID_PARAMETER);

    msgbase_rec back{};
    ASSERT_EQ(read_vln_base(bases, 2, back), 0);
    // Both records started as zero bytes, so the comparison can cover the reserved bytes too.
    EXPECT_EQ(std::memcmp(&b, &back, sizeof b), 0);
    EXPECT_EQ(read_vln_base(bases, 3, back), platform::ERROR_HANDLE_EOF);
    EXPECT_EQ(read_vln_base(bases, 0, back), platform::ERROR_HANDLE_EOF);
  }
  std::string raw = read("msgbase.vln");
  ASSERT_EQ(raw.size(), 2 * MSGBASE_REC_SIZE);
  const std::size_t at = MSGBASE_REC_SIZE;  // base 2
  auto byte = [&](std::size_t off) { return std::uint8_t(raw[at + off]); };
  // The number 0x0105 is stored low byte first, 0x05 at offset 4 and 0x01 at offset 5.
  EXPECT_EQ(byte(4), 0x05 ^ VLN_SCRAMBLE_BYTE);
  EXPECT_EQ(byte(5), 0x01 ^ VLN_SCRAMBLE_BYTE);
  EXPECT_EQ(byte(6), 'S' ^ VLN_SCRAMBLE_BYTE);
  // Names take 41 bytes each from offset 129, so index 25 begins at 1154. Levels take two bytes
  // each from 1195, so index 25 is at 1245.
  EXPECT_EQ(byte(129 + 25 * 41), 'Z' ^ VLN_SCRAMBLE_BYTE);
  EXPECT_EQ(byte(1195 + 50), (300 & 0xFF) ^ VLN_SCRAMBLE_BYTE);
  // A zero byte XORed with the fixed value is that value.
  EXPECT_EQ(byte(1249), VLN_SCRAMBLE_BYTE) << "reserved bytes are scrambled too";
  // The gap before base 2 is base 1, all zero bytes unscrambled.
  EXPECT_EQ(std::uint8_t(raw[0]), 0);
}

TEST_F(BaseRec, FileBaseRecordRoundTripsScrambled) {
  RecordFile<filebase_rec> bases;
  ASSERT_EQ(bases.open(path("filebase.vln"), "FILEBASE"), 0);
  filebase_rec b{};
  b.DL_LEVEL = 10;
  set_field_text(b.AREA_DIR[0], "C:\\FILES\\A\\");
  b.NEED_MEMO2 = 1;
  ASSERT_EQ(write_vln_base(bases, 1, b), 0);
  filebase_rec back{};
  ASSERT_EQ(read_vln_base(bases, 1, back), 0);
  EXPECT_EQ(+back.DL_LEVEL, 10);
  EXPECT_EQ(field_text(back.AREA_DIR[0]), "C:\\FILES\\A\\");
  EXPECT_EQ(+back.NEED_MEMO2, 1);
  filebase_rec raw{};
  // The plain read of record 0, which is base 1, does not unscramble, so the stored byte shows.
  ASSERT_EQ(bases.read(0, raw), 0);
  EXPECT_EQ(raw.NEED_MEMO2, 1 ^ VLN_SCRAMBLE_BYTE);
}

}  // namespace
