/*
 * Checks the datafile code at two levels: whole files written and read in a test directory, and
 * single lines or numbers given straight to the parsing functions. The file tests start from a
 * shared set of sample values or from hand-written text, then compare both the bytes on disk and
 * the values read back. Failure cases also check the message built from the result.
 */
#include "common/datafile.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/file_test_support.h"

namespace {

class Datafile : public TempDirTest {};

// Every entry gets a value derived from its index, so a mix-up between entries shows; a few are
// then replaced by edge cases.
datafile_values sample() {
  datafile_values v;
  for (int i = 0; i < DATAFILE_VARS; ++i) {
    v.tally[i] = i * 1000 - 7;
    v.string[i] = "value " + std::to_string(i);
  }
  v.tally[1] = INT32_MIN;
  v.tally[2] = INT32_MAX;
  v.string[3] = "";
  // As long as the room of 129 the round trip passes to the reader, so it must come back uncut.
  v.string[4] = std::string(129, 'x');
  // Inner quotes are written without escaping and survive because the reader strips the outer pair
  // alone.
  v.string[5] = "say \"hi\" now";
  return v;
}

}  // namespace

TEST_F(Datafile, WrittenValuesReadBackWhole) {
  datafile_values v = sample();
  ASSERT_EQ(write_datafile(path("vars.dat"), v).status, datafile_status::OK);
  std::string text = read("vars.dat");
  EXPECT_TRUE(text.starts_with("@TALLY0=-7\r\n@TALLY1=-2147483648\r\n@TALLY2=2147483647\r\n@TALLY3=2993\r\n"));
  // Spans the seam between the two blocks: the last tally, 99 * 1000 - 7 = 98993, is followed
  // directly by string 0.
  EXPECT_NE(text.find("\r\n@TALLY99=98993\r\n@STRING0=\"value 0\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n@STRING3=\"\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n@STRING5=\"say \"hi\" now\"\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("@STRING99=\"value 99\"\r\n"));

  datafile_values back;
  // Filled beforehand to show that an empty quoted value really overwrites the variable.
  back.string[3] = "not yet read";
  ASSERT_EQ(read_datafile(path("vars.dat"), 129, back).status, datafile_status::OK);
  for (int i = 0; i < DATAFILE_VARS; ++i) {
    EXPECT_EQ(back.tally[i], v.tally[i]) << i;
    EXPECT_EQ(back.string[i], v.string[i]) << i;
  }
}

TEST_F(Datafile, AnOldFileIsReplaced) {
  // Longer than the new datafile, and 'z' occurs nowhere in the sample text, so any leftover tail
  // would be found.
  write("vars.dat", std::string(20000, 'z'));
  ASSERT_EQ(write_datafile(path("vars.dat"), sample()).status, datafile_status::OK);
  EXPECT_EQ(read("vars.dat").find('z'), std::string::npos);
}

TEST_F(Datafile, LinesAsTheReaderTakesThem) {
  // For BAD lines the index tells which check failed: 3 means the number was read and the value
  // refused, -1 means the number itself was refused. 4294967297 is 2^32 + 1 and wraps to 1.
  struct Case {
    const char* line;
    datafile_line::kind_t kind;
    int index;
    std::int32_t number;
    const char* text;
  };
  for (const Case& c : {
           Case{"  string7 = \"Hello World\"", datafile_line::STRING, 7, 0, "Hello World"},
           Case{"tally7 = 12", datafile_line::TALLY, 7, 12, ""},
           Case{"@TALLY0=-2147483648\r\n", datafile_line::TALLY, 0, INT32_MIN, ""},
           Case{"TALLY1=4294967297", datafile_line::TALLY, 1, 1, ""},
           Case{"@STRING9=\"\"", datafile_line::STRING, 9, 0, ""},
           Case{"@String2=\"a b \"", datafile_line::STRING, 2, 0, "a b "},
           Case{"STRING3=abc", datafile_line::BAD, 3, 0, ""},
           Case{"STRING3=\"abc", datafile_line::BAD, 3, 0, ""},
           Case{"STRING3=\"", datafile_line::BAD, 3, 0, ""},
           Case{"TALLY100=1", datafile_line::BAD, -1, 0, ""},
           Case{"TALLYx=1", datafile_line::BAD, -1, 0, ""},
           Case{"TALLY5", datafile_line::SKIP, 0, 0, ""},
           Case{"", datafile_line::SKIP, 0, 0, ""},
           Case{"# notes", datafile_line::SKIP, 0, 0, ""},
           Case{"@@TALLY1=3", datafile_line::SKIP, 0, 0, ""},
       }) {
    SCOPED_TRACE(c.line);
    datafile_line got = parse_datafile_line(c.line, 129);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == datafile_line::SKIP) continue;
    EXPECT_EQ(got.index, c.index);
    EXPECT_EQ(got.number, c.number);
    EXPECT_EQ(got.text, c.text);
  }
}

// A string longer than the reader's variables is cut to their room and
// the lines after it are still read.
TEST_F(Datafile, ALongStringIsCutAndTheReadingGoesOn) {
  std::string long_text(300, 'q');
  write("long.dat", "@STRING1=\"" + long_text + "\"\r\n@TALLY2=22\r\n@STRING3=\"after\"\r\n");
  // Two sizes show that the cut follows the caller's room and not a fixed length.
  for (std::size_t room : {std::size_t(129), std::size_t(100)}) {
    datafile_values v;
    ASSERT_EQ(read_datafile(path("long.dat"), room, v).status, datafile_status::OK);
    EXPECT_EQ(v.string[1], std::string(room, 'q'));
    EXPECT_EQ(v.tally[2], 22);
    EXPECT_EQ(v.string[3], "after");
  }
}

TEST_F(Datafile, ABadLineStopsTheReadingAndKeepsWhatCameBefore) {
  // The first line ends in a bare LF and the others in CR LF; both forms must split the same way.
  write("bad.dat", "@TALLY1=1\n  STRING2=two\r\n@TALLY3=3\r\n");
  datafile_values v;
  datafile_result r = read_datafile(path("bad.dat"), 129, v);
  EXPECT_EQ(r.status, datafile_status::BAD_ASSIGNMENT);
  EXPECT_EQ(r.line, "  STRING2=two");
  EXPECT_EQ(v.tally[1], 1);
  // Still the initial 0, although its line is well formed: reading stopped one line earlier.
  EXPECT_EQ(v.tally[3], 0);
  EXPECT_EQ(datafile_error_text(r, "bad.dat"), "<< Error: Bad Assignment in datafile: >>");
}

TEST_F(Datafile, FailuresNameTheFile) {
  datafile_values v;
  datafile_result r = read_datafile(path("none.dat"), 129, v);
  EXPECT_EQ(r.status, datafile_status::MISSING);
  EXPECT_EQ(datafile_error_text(r, "none.dat"), "\r\n<< Error: File \"none.dat\" does not exist >>");
  r = write_datafile(path("nodir/x.dat"), v);
  EXPECT_EQ(r.status, datafile_status::CREATE_FAILED);
  // The number comes from the platform, so the expected text is built from r.rc instead of being
  // spelled out.
  EXPECT_EQ(datafile_error_text(r, "x.dat"), "\r\n<< Error " + std::to_string(r.rc) + " creating file \"x.dat\" >>");
  EXPECT_NE(r.rc, 0u);
}

TEST(DatafileText, NamesAndNumbers) {
  EXPECT_EQ(datafile_name("\"C:\\x\\vars.dat\" rest"), "C:\\x\\vars.dat");
  EXPECT_EQ(datafile_name("vars.dat"), "vars.dat");
  EXPECT_EQ(datafile_name(""), "");
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // 2147483648 is one above INT32_MAX and wraps to INT32_MIN; a text without leading digits, such
  // as "x1", gives 0.
  for (const Case& c : {Case{"", 0}, Case{"-", 0}, Case{"  42abc", 42}, Case{"-17", -17}, Case{"+5", 5},
                        Case{"2147483647", INT32_MAX}, Case{"2147483648", INT32_MIN},
                        Case{"-2147483648", INT32_MIN}, Case{"x1", 0}})
    EXPECT_EQ(read_signed32(c.text), c.value) << c.text;
}
