/*
 * Feeds small scripts to load_script and checks what comes out: the stored entries, the alias
 * tables, the error lines, and the reading side with read_line, line numbers and listing. load
 * runs one script and hands back the outcome with all that was filled in; statement goes through
 * it to get the canonical form of one line. entries splits the raw bytes itself, so the tests also
 * see the empty entries that read_line passes over. Tables of input and expected output carry the
 * line rules, while limits are tested right at the edge and one step beyond.
 */
#include "script/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace script {
namespace {

struct Case {
  const char* in;
  const char* out;
};

// The entries of the image, empty ones included.
std::vector<std::string> entries(const script_image& image) {
  // A NUL ends an entry, so two in a row give an empty string and the index in the result follows
  // the stored order. Text after the last NUL would be dropped, but add_entry ends each entry with
  // one.
  std::vector<std::string> out;
  std::string cur;
  for (char c : image.bytes()) {
    if (c == '\0') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// What one call of load_script filled in, kept together so that a test can look at the image and
// aliases of a good script or the error lines of a refused one.
struct Loaded {
  bool ok = false;
  script_image image;
  alias_tables aliases;
  load_error error;
};

Loaded load(const std::string& source, const std::vector<std::string>& names = {}) {
  Loaded l;
  // With the default empty NAMES no database field is reserved; a test of reserved field names has
  // to pass them itself.
  l.ok = load_script(source, names, l.image, l.aliases, l.error);
  return l;
}

// The one statement a one-line script becomes.
std::string statement(const std::string& line, const std::string& before = "") {
  // BEFORE goes in front unchanged and must end its own last line, or it would run into LINE. The
  // CR LF here also checks that neither character reaches the entry.
  Loaded l = load(before + line + "\r\n");
  EXPECT_TRUE(l.ok) << line;
  std::vector<std::string> e = entries(l.image);
  return e.empty() ? "<none>" : e.back();
}

}  // namespace

// Some pairs fix the order of the steps. "else" becomes "}ELSE{" but "else;" only "ELSE", so the
// brace form is chosen while the ';' still stands. Just one ';' is taken off the end:
// "@tally1=1;;" keeps the other.
TEST(ScriptImage, LinesBecomeCanonicalStatements) {
  const Case cases[] = {
      {"@tally1 = 5 ! add five", "@TALLY1=5"},
      {"if( @tally1 != 3 ) {", "IF(@TALLY1!=3){"},
      {"if(@lastname == \"Smith\"){", "IF(@LASTNAME==\"SMITH\"){"},
      {"@string2 = \"Smith  and  Co\"", "@STRING2=\"Smith  and  Co\""},
      {"log( \"Name: \" , @lastname )", "LOG(\"Name: \",@LASTNAME)"},
      {"if(@x==1) log(\"a == b\")", "IF(@X==1)LOG(\"a == b\")"},
      {"system(\"dir  *.*\")", "SYSTEM(\"dir  *.*\")"},
      {"input(@string1,\"Your name? \")", "INPUT(@STRING1,\"Your name? \")"},
      {"  else  ", "}ELSE{"},
      {"else;", "ELSE"},
      {"@tally1=1;", "@TALLY1=1"},
      {"@tally1=1;;", "@TALLY1=1;"},
      {"@index3=@index3+1", "@TALLY3=@TALLY3+1"},
      {"if(@s==\"@index\"){", "IF(@S==\"@TALLY\"){"},   // quotes included
      {"if(@c==\"!\"){", "IF(@C==\"!\"){"},            // the character '!' is no comment
      {"@string1=\"wow!\" ! shout", "@STRING1=\"wow!\""},
      {"\t@tally2\t=\t7", "@TALLY2=7"},
  };
  for (const Case& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
}

TEST(ScriptImage, EveryLineKeepsAnEntryAndLineNumbersCountStatements) {
  Loaded l = load(
      "! a comment\r\n"
      "#config_file: tarninit.1\r\n"
      "\r\n"
      "equate: count = @tally3\r\n"
      "   \r\n"
      "#log_file: report\r\n"
      "! another\r\n"
      "#database: user\r\n"
      "count = count + 1\r\n"
      "bogus\r\n");
  ASSERT_TRUE(l.ok);
  // Ten source lines give ten entries. Comments, blank lines and the EQUATE line leave empty ones,
  // so the index of an entry is still its source line.
  const std::vector<std::string> want{"",         "#CONFIG_FILE:TARNINIT.1",
                                      "",         "",
                                      "",         "#LOG_FILE:REPORT",
                                      "",         "#DATABASE:USER",
                                      "@TALLY3=@TALLY3+1", "BOGUS"};
  EXPECT_EQ(entries(l.image), want);
  std::string line;
  std::vector<std::uint32_t> numbers;
  // The position after a read is just behind that statement, which is what line_number_at expects.
  // "#LOG_FILE" is the sixth entry but gets number 2, since empty entries are not counted.
  while (l.image.read_line(line, STATEMENT_READ) > 0)
    numbers.push_back(l.image.line_number_at(l.image.tell()));
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  // The last call, which returned 0, also emptied the line; it does not keep "BOGUS".
  EXPECT_EQ(line, "");
  // The reads above left the position at the end, yet the listing starts with the first statement.
  EXPECT_EQ(l.image.listing(true),
            "1: #CONFIG_FILE:TARNINIT.1\r\n2: #LOG_FILE:REPORT\r\n3: #DATABASE:USER\r\n"
            "4: @TALLY3=@TALLY3+1\r\n5: BOGUS\r\n");
  // The first statement has 23 characters, and CR LF makes 25.
  EXPECT_EQ(l.image.listing(false).substr(0, 25), "#CONFIG_FILE:TARNINIT.1\r\n");
  EXPECT_EQ(l.image.line_number_at(l.image.length() + 1), 0u);
}

TEST(ScriptImage, ReadLineGivesLongEntriesInParts) {
  // 200 characters exceed SOURCE_LINE_MAX, so the source line is stored as two entries of 130 and
  // 70. The first newline ends that line, the next two make the empty entries.
  Loaded l = load(std::string(200, 'A') + "\n\n\nB\n");
  ASSERT_TRUE(l.ok);
  std::vector<std::string> e = entries(l.image);
  ASSERT_EQ(e.size(), 5u);  // 130 + 70, two empty lines, B
  EXPECT_EQ(e[0].size(), 130u);
  EXPECT_EQ(e[1].size(), 70u);
  std::string line;
  // The first entry holds 130 characters, so a part of 120 is given and its count has no NUL in
  // it. The next call finds 10 characters and the NUL, hence 11.
  EXPECT_EQ(l.image.read_line(line, 120), 120u);
  EXPECT_EQ(line.size(), 120u);
  EXPECT_EQ(l.image.read_line(line, 120), 11u);  // the rest and its NUL
  EXPECT_EQ(line, std::string(10, 'A'));
  EXPECT_EQ(l.image.read_line(line, 120), 71u);
  // The count covers B and its NUL only. The NULs of the two empty entries are skipped without
  // being counted, so adding up the answers does not give the position.
  EXPECT_EQ(l.image.read_line(line, 120), 2u);  // the empty entries are passed over
  EXPECT_EQ(line, "B");
  EXPECT_EQ(l.image.read_line(line, 120), 0u);
  l.image.seek(0);
  EXPECT_EQ(l.image.tell(), 0u);
}

TEST(ScriptImage, SizeLimitIsTheSourceFile) {
  // ELSE lines only: the image of a full-size script.
  std::string full;
  while (full.size() + 5 <= SCRIPT_MAX_BYTES) full += "else\n";
  full.append(SCRIPT_MAX_BYTES - full.size(), '\n');
  ASSERT_EQ(full.size(), SCRIPT_MAX_BYTES);
  Loaded l = load(full);
  ASSERT_TRUE(l.ok);
  // Every "else" grew to "}ELSE{": the image is longer than its source.
  EXPECT_GT(l.image.length(), SCRIPT_MAX_BYTES);
  // The last of the 12800 lines. Each takes 7 bytes in the image with its NUL, 89600 in all, so a
  // limit on the image instead of the source would refuse this script.
  EXPECT_EQ(entries(l.image)[12799], "}ELSE{");
  // One byte over the limit is enough to be refused.
  l = load(full + "x");
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.error.lines, std::vector<std::string>{"Error: source file exceeds 64000 bytes\r\n"});
}

TEST(ScriptImage, AliasesReplaceWholeNamesOutsideQuotes) {
  const std::string decl =
      "equate:count=@tally3\n"
      "equate:c=@tally99\n"
      "equate:name=@string7\n"
      "equate:@total=@tally4\n";
  const Case cases[] = {
      {"count=count+1", "@TALLY3=@TALLY3+1"},
      {"log(\"count\",count)", "LOG(\"count\",@TALLY3)"},
      {"@counter=count", "@COUNTER=@TALLY3"},           // a longer name is left alone
      {"c=c*2", "@TALLY99=@TALLY99*2"},                 // the alias grows the line
      {"if(c.x==1){", "IF(C.X==1){"},
      {"name=\"Ann\"", "@STRING7=\"Ann\""},
      {"@total=@total+count", "@TALLY4=@TALLY4+@TALLY3"},
      {"count_2=1", "COUNT_2=1"},
      {"if(@s==\"count\"){", "IF(@S==\"COUNT\"){"},
  };
  // The declarations are loaded again ahead of each case, so no case depends on another.
  for (const Case& c : cases) EXPECT_EQ(statement(c.in, decl), c.out) << c.in;
  Loaded l = load(decl);
  // The table for @TALLY has three names; NAME stands for a string and goes into the other one.
  // The order is by length: 6, 5 and 1 characters.
  ASSERT_EQ(l.aliases.tally.size(), 3u);
  EXPECT_EQ(l.aliases.tally[0].name, "@TOTAL");  // longest first
  EXPECT_EQ(l.aliases.tally[1].name, "COUNT");
  EXPECT_EQ(l.aliases.tally[2].name, "C");
  EXPECT_EQ(l.aliases.tally[2].number, 99);
  // An alias only touches the lines after it; one that names itself ends.
  EXPECT_EQ(entries(load("x=1\nequate:x=@tally1\nx=2\n").image)[0], "X=1");
  EXPECT_EQ(statement("@tally5=@tally5+1", "equate:@tally5=@tally5\n"), "@TALLY5=@TALLY5+1");
}

TEST(ScriptImage, BadEquatesAreRefusedWithTheirMessage) {
  struct Bad {
    const char* line;
    std::vector<std::string> message;
  };
  // The messages are compared whole, line by line. @TALLY100 is one past the highest number used
  // above, @TALLY99, and the long name has 31 characters, one over ALIAS_NAME_MAX.
  const std::vector<Bad> bads = {
      {"equate:cnt=@tally100", {"Error: Invalid EQUATE expression:", "EQUATE:CNT=@TALLY100"}},
      {"equate:cnt=@tally", {"Error: Invalid EQUATE expression:", "EQUATE:CNT=@TALLY"}},
      {"equate:=@tally1", {"Error: Invalid EQUATE expression:", "EQUATE:=@TALLY1"}},
      {"equate:cnt=@number1", {"Error: Invalid EQUATE expression:", "EQUATE:CNT=@NUMBER1"}},
      {"equate:cnt=@tally-1", {"Error: Invalid EQUATE expression:", "EQUATE:CNT=@TALLY-1"}},
      {"equate:abcdefghijabcdefghijabcdefghijk=@string1",
       {"Error: EQUATE length exceeds 30 character maximum:",
        "EQUATE:ABCDEFGHIJABCDEFGHIJABCDEFGHIJK=@STRING1"}},
      {"equate:1st=@tally1", {"EQUATE Error: \"1ST\" does not start with Alpha or @"}},
      {"equate:a-b=@tally1", {"EQUATE Error: \"A-B\" contains invalid character(s)"}},
      {"equate:today=@tally1", {"Error: EQUATE:TODAY uses reserved keyword"}},
      {"equate:@today=@tally1", {"Error: EQUATE:@TODAY uses reserved keyword"}},
      {"equate:index=@tally1", {"Error: EQUATE:INDEX uses reserved keyword"}},
      {"equate:lastname=@string1", {"Error: EQUATE:LASTNAME uses reserved keyword"}},
      {"equate:@lastname=@string1", {"Error: EQUATE:@LASTNAME uses reserved keyword"}},
      {"equate:x=@tally1\nequate:x=@tally2", {"Error: Duplicate EQUATE \"X\""}},
  };
  for (const Bad& b : bads) {
    // The field names are passed with their '@', yet LASTNAME without it must be refused as well.
    Loaded l = load(std::string(b.line) + "\n", {"@LASTNAME", "@FIRSTNAME"});
    EXPECT_FALSE(l.ok) << b.line;
    EXPECT_EQ(l.error.lines, b.message) << b.line;
  }
  // The same name for a number and a text is two aliases.
  EXPECT_TRUE(load("equate:x=@tally1\nequate:x=@string1\n").ok);
}

TEST(ScriptImage, AliasTablesAndStatementsHaveLimits) {
  std::string many;
  // N0 to N99 are exactly ALIAS_MAX names. They may all stand for the same variable, as only the
  // names have to differ.
  for (int i = 0; i < 100; ++i) many += "equate:n" + std::to_string(i) + "=@tally1\n";
  EXPECT_TRUE(load(many).ok);
  Loaded l = load(many + "equate:n100=@tally1\n");
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.error.lines.at(0), "Error: more than 100 EQUATE names for @TALLY:");
  // One-letter aliases, each growing to "@TALLY12": 14 fit, 15 do not.
  std::string line = "a";
  for (int i = 0; i < 13; ++i) line += "+a";
  // Fourteen aliases of 8 characters and 13 plus signs make 125. One more "+a" adds 9 and gives
  // 134, over STATEMENT_MAX, although the source line itself has only 29 characters.
  EXPECT_EQ(statement(line, "equate:a=@tally12\n").size(), 14u * 8 + 13);
  l = load("equate:a=@tally12\n" + line + "+a\n");
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.error.lines.at(0), "Error: statement longer than 130 characters with its EQUATE names:");
}

}  // namespace script
