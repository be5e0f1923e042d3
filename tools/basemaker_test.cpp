/*
 * Runs basemaker as a program in a temporary directory and calls parse_bases directly, to hold
 * make and list to one promise: what is made can be listed and made again to the same bytes, and
 * what cannot is refused. Each round trip goes from text to files, to a listing, to files in a
 * second directory, and compares the two sets. The refusal tests match the message with its line
 * number and then look at the directory, since a failed make must leave it as it was.
 */
#include "tools/basemaker.h"

#include <gtest/gtest.h>

#include "common/callback_list.h"
#include "common/vln_scramble.h"
#include "tools/tool_test_support.h"

using tools::testing::run_tool;
using tools::testing::slurp;
using tools::testing::spit;

namespace {

// A raw string, so the backslashes of the paths reach the parser as they stand. The numbers leave
// gaps (no MSGBASE 2, no FILEBASE 1), the letters go from A to Z, and one value has blanks at both
// ends, so the round trip meets unused records and quoting as well as plain fields.
const char* const DESCRIPTION = R"(; two message bases and two file bases
MSGBASE 1
  NAME: Tarn talk
  READ_LEVEL: 10
  WRITE_LEVEL: 20
  LIST_LEVEL: 10
  TEXT_DIR: C:\data\msgs\talk
  CONF_NAME A: General
  CONF_NAME C: "  Spaced  "
  CONF_LEVEL C: 50
END

MSGBASE 3
  NAME: Sysops
  LIST_LEVEL: 9999
  MSG_DAT: C:\data\sysop.dat
END

FILEBASE 2
  NAME: Games
  UL_LEVEL: 20
  DL_LEVEL: 10
  LIST_LEVEL: 5
  NEED_MEMO1: 1
  AREA_DESC A: Arcade
  AREA_DIR A: C:\files\games\a
  AREA_DESC Z: Members
  AREA_DIR Z: C:\files\games\z
  AREA_LEVEL Z: 100
END

CALLBACK
/ID:5 555-1234
/ID: 12   555-9999
END
)";

// Makes, lists, makes again and lists again. The system number is given each time because the
// callback list is keyed by it, and a different one would change CALLBACK.VLN.
TEST(Basemaker, TextBinaryListingBinaryIsByteIdentical) {
  platform::testing::TempRuntime tmp;
  spit(tmp / "bases.txt", DESCRIPTION);
  auto made = run_tool("basemaker", {"make", "-s", "1000000001", "bases.txt", tmp.path}, tmp.path);
  ASSERT_EQ(made.code, 0) << made.err;
  std::string msg = slurp(tmp / "msgbase.vln"), file = slurp(tmp / "filebase.vln"), cb = slurp(tmp / "CALLBACK.VLN");
  ASSERT_EQ(msg.size(), 3 * MSGBASE_REC_SIZE);  // base 2 between: not in use
  // Only FILEBASE 2 is described, yet the file has two records: base n sits at (n - 1) * record
  // size, so an unused record for base 1 comes first.
  ASSERT_EQ(file.size(), 2 * FILEBASE_REC_SIZE);
  // Scrambled on disk: base 1's LIST_LEVEL (10) at offset 4.
  EXPECT_EQ(std::uint8_t(msg[4]), 10 ^ VLN_SCRAMBLE_BYTE);
  // The same field of the unused base 2 is zero, and zero XOR the scramble byte is the scramble
  // byte itself. Unused records are thus scrambled too, not left as zero bytes on disk.
  EXPECT_EQ(std::uint8_t(msg[MSGBASE_REC_SIZE + 4]), VLN_SCRAMBLE_BYTE);
  // The runs of blanks inside a callback line must survive, so the lines are compared whole.
  EXPECT_EQ(decode_callback_list(cb, callback_keys_for(1000000001)),
            (std::vector<std::string>{"/ID:5 555-1234", "/ID: 12   555-9999"}));

  auto listed = run_tool("basemaker", {"list", "-s", "1000000001", tmp.path}, tmp.path);
  ASSERT_EQ(listed.code, 0) << listed.err;
  // Without the quotes the listing would lose the outer blanks when it is compiled again.
  EXPECT_NE(listed.out.find("CONF_NAME C: \"  Spaced  \""), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("AREA_LEVEL Z: 100"), std::string::npos) << listed.out;
  // The second make gets its own directory; in the first one it would overwrite the files it is
  // compared with.
  std::filesystem::create_directory(tmp / "again");
  spit(tmp / "listed.txt", listed.out);
  auto again = run_tool("basemaker", {"make", "-s", "1000000001", "listed.txt", tmp / "again"}, tmp.path);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(slurp(tmp / "again/msgbase.vln"), msg);
  EXPECT_EQ(slurp(tmp / "again/filebase.vln"), file);
  EXPECT_EQ(slurp(tmp / "again/CALLBACK.VLN"), cb);
  auto relisted = run_tool("basemaker", {"list", "-s", "1000000001", tmp / "again"}, tmp.path);
  EXPECT_EQ(relisted.out, listed.out);
}

TEST(Basemaker, BadLinesAreNamedAndNothingIsWritten) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"MSGBASE 0\nEND\n", "line 1: MSGBASE number \"0\" is not from 1 to 255"},
      {"FILEBASE 256\nEND\n", "line 1: FILEBASE number \"256\" is not from 1 to 255"},
      {"MSGBASE 1\n  READ_LEVEL: 70000\nEND\n", "line 2: READ_LEVEL \"70000\" is not a number from 0 to 65535"},
      {"MSGBASE 1\n\n  COLOR: red\nEND\n", "line 3: unknown field \"COLOR\" in MSGBASE 1"},
      {"MSGBASE 2\nEND\nMSGBASE 2\nEND\n", "line 3: MSGBASE 2 is described twice"},
      {"NAME: x\n", "line 1: \"NAME\" is outside a MSGBASE, FILEBASE or CALLBACK block"},
      {"FILEBASE 1\n  AREA_DIR 7: C:\\x\nEND\n", "line 2: AREA_DIR needs a letter from A to Z"},
      {"FILEBASE 1\n  NEED_MEMO2: 2\nEND\n", "line 2: NEED_MEMO2 \"2\" is not a number from 0 to 1"},
      {"\nFILEBASE 4\n  NAME: x\n", "line 2: FILEBASE 4 has no END"},
      {"MSGBASE 1\nFILEBASE 1\nEND\n", "line 2: FILEBASE begins before the END of MSGBASE 1"},
      {"END\n", "line 1: END without a block"},
      {"MSGBASE 1\n  just words\nEND\n", "line 2: \"just words\" is neither a block nor a field (KEY: value)"},
  };
  // Result and error list are new for each case, so errors[0] cannot come from an earlier one.
  // Only the first message is compared, which leaves open whether a bad line leads to more.
  for (const auto& c : cases) {
    tools::base_text b;
    std::vector<std::string> errors;
    EXPECT_FALSE(tools::parse_bases(c.text, b, errors)) << c.text;
    // Stops the test here if there is no message, as errors[0] on an empty vector is undefined.
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_EQ(errors[0], c.message) << c.text;
  }
  tools::base_text b;
  std::vector<std::string> errors;
  // 41 characters are one more than NAME takes, and this must give exactly one message.
  EXPECT_FALSE(tools::parse_bases("MSGBASE 1\n  NAME: " + std::string(41, 'x') + "\nEND\n", b, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "line 2: NAME is longer than 40 characters");

  // The program names the file and the line, and leaves the old files.
  platform::testing::TempRuntime tmp;
  // Three bytes that no make would write: they show whether a failed run touched the file, and
  // later serve the listing as a file of the wrong length, 3 not being a multiple of 1250.
  spit(tmp / "msgbase.vln", "old");
  spit(tmp / "bad.txt", "MSGBASE 1\n  LIST_LEVEL: ten\nEND\n");
  auto r = run_tool("basemaker", {"make", "bad.txt", tmp.path}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad.txt: line 2: LIST_LEVEL \"ten\" is not a number from 0 to 65535"), std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(tmp / "msgbase.vln"), "old");
  // The text itself is valid; the run fails because neither -s nor -t is given and the callback
  // list cannot be scrambled without a key.
  spit(tmp / "cb.txt", "CALLBACK\n/ID:1\nEND\n");
  r = run_tool("basemaker", {"make", "cb.txt", tmp.path}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("CALLBACK needs the system number"), std::string::npos) << r.err;
  // A file that is no whole number of records is refused by the listing.
  r = run_tool("basemaker", {"list", tmp.path}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is not a whole number of 1250-byte records"), std::string::npos) << r.err;
}

// make, list, make gives the same files: a base with no fields at the end
// keeps the file's length, and what the listing could not give back is
// refused.
TEST(Basemaker, MakeListMakeKeepsEveryBase) {
  platform::testing::TempRuntime tmp;
  // Makes TEXT into one, lists that, makes the listing into two, and returns the size of FILE so
  // the caller can check the record count. The checks are EXPECT, since ASSERT returns without a
  // value and cannot stand in a lambda that returns one.
  auto round_trip = [&](const std::string& text, const char* file) {
    std::error_code ec;
    // Both directories start empty on each call; otherwise the msgbase.vln of the first call would
    // be listed along with the file bases of the next.
    std::filesystem::remove_all(tmp / "one", ec);
    std::filesystem::remove_all(tmp / "two", ec);
    std::filesystem::create_directory(tmp / "one");
    std::filesystem::create_directory(tmp / "two");
    spit(tmp / "bases.txt", text);
    auto made = run_tool("basemaker", {"make", "bases.txt", tmp / "one"}, tmp.path);
    EXPECT_EQ(made.code, 0) << made.err;
    auto listed = run_tool("basemaker", {"list", tmp / "one"}, tmp.path);
    EXPECT_EQ(listed.code, 0) << listed.err;
    spit(tmp / "listed.txt", listed.out);
    auto again = run_tool("basemaker", {"make", "listed.txt", tmp / "two"}, tmp.path);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(std::filesystem::exists(tmp / (std::string("two/") + file))) << text << listed.out;
    // Compared inside EXPECT_TRUE so that a failure prints the description and not two files of
    // binary records.
    EXPECT_TRUE(slurp(tmp / (std::string("two/") + file)) == slurp(tmp / (std::string("one/") + file))) << text;
    return slurp(tmp / (std::string("one/") + file)).size();
  };
  // Bases 2 to 8 are zero records that the listing leaves out. Base 9 is zero as well but is the
  // last, so it must be listed, or the second file would have one record instead of nine.
  EXPECT_EQ(round_trip("MSGBASE 1\n  NAME: Talk\nEND\nMSGBASE 9\nEND\n", "msgbase.vln"), 9 * MSGBASE_REC_SIZE);
  // The only base is also the last one, so even a file of nothing but zeros must give a block.
  EXPECT_EQ(round_trip("FILEBASE 1\nEND\n", "filebase.vln"), FILEBASE_REC_SIZE);
  // Must stay the last round trip: the checks below use its one/filebase.vln, and rely on two
  // holding no msgbase.vln.
  EXPECT_EQ(round_trip("FILEBASE 2\n  NAME: Games\nEND\nFILEBASE 5\nEND\n", "filebase.vln"), 5 * FILEBASE_REC_SIZE);

  // A NUL byte in a value could not be listed back: refused, nothing written.
  spit(tmp / "nul.txt", std::string("MSGBASE 1\n  NAME: ab\0cd\nEND\n", 27));
  // The text was built with an explicit length, because a plain C string would end at the NUL and
  // the parser would never see it.
  auto r = run_tool("basemaker", {"make", "nul.txt", tmp / "two"}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("nul.txt: line 2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(tmp / "two/msgbase.vln"));

  // A file holding what no listing gives (a reserved byte set) is refused
  // by the listing, which names the base.
  std::string bytes = slurp(tmp / "one/filebase.vln");
  // Flips one bit in the second record, which is base 2. As the scrambling is an XOR, the same bit
  // changes in the plain record. The length stays right, so the refusal can only come from the
  // content.
  bytes[FILEBASE_REC_SIZE + 2283] = char(bytes[FILEBASE_REC_SIZE + 2283] ^ 0x01);
  spit(tmp / "one/filebase.vln", bytes);
  r = run_tool("basemaker", {"list", tmp / "one"}, tmp.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("base 2 of"), std::string::npos) << r.err;
}

}  // namespace
