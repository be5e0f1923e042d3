/*
 * Checks the two pure helpers of the archive viewer, the parser of the detailed ZIP listing and
 * the test of typed member names, with fixed texts and no outside program.
 */
#include "session/files/archive_viewer.h"

#include <gtest/gtest.h>

TEST(ArchiveMembers, TheDetailedZipListingTellsFilesFromLinksAndFolders) {
  const char* listing =
      "Archive:  t.zip\n"
      "Zip file size: 604 bytes, number of entries: 5\n"
      "-rw-r--r--  3.0 unx        3 tx stor 26-Dec-27 04:38 ReadMe.txt\n"
      "lrwxrwxrwx  3.0 unx       11 bx stor 26-Dec-27 04:38 link\n"
      "-rw-r--r--  3.0 unx  1234567 tx defN 26-Dec-27 04:38 two  blanks.txt\r\n"
      "drwxr-xr-x  3.0 unx        0 bx stor 26-Dec-27 04:38 sub/\n"
      "5 files, 18 bytes uncompressed, 18 bytes compressed:  0.0%\n";
  std::vector<archive_member> m = parse_zip_details(listing);
  // Seven lines give four members: the two headers and the total are skipped, while the link and
  // the folder are kept and flagged.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].name, "ReadMe.txt");
  EXPECT_EQ(m[0].size, 3u);
  EXPECT_FALSE(m[0].link);
  EXPECT_TRUE(m[1].link);
  EXPECT_EQ(m[2].name, "two  blanks.txt");
  EXPECT_EQ(m[2].size, 1234567u);
  EXPECT_TRUE(m[3].link);  // a folder is no plain file either
}

TEST(ArchiveMembers, OnlyABareBaseNameIsAMemberName) {
  // Covers each reason for refusal, the control character included; "A-B.TXT" shows that a dash
  // matters only in front.
  for (const char* bad : {"", "../X", "A/B", "A\\B", "..", "-d", "C:X", "A\x01"}) EXPECT_NE(bad_member_name(bad), "") << bad;
  for (const char* good : {"README.TXT", "A.B", "X", "A-B.TXT"}) EXPECT_EQ(bad_member_name(good), "") << good;
}
