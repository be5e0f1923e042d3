/*
 * Checks the line routines in two ways. The text routines run over tables of input and expected
 * output, while the readers work on small files, where both the text and the number of bytes
 * consumed must fit. Those counts show where the next call goes on.
 */
#include "common/ftext.h"

#include <gtest/gtest.h>

#include "common/file_layer.h"
#include "common/file_test_support.h"

namespace {

struct Case {
  const char* in;
  const char* out;
};

// ROUTINE changes its argument in place, so each case gets a fresh copy; the message names the
// routine and the input that failed.
template <class F>
void check(const char* what, F routine, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    std::string s = c.in;
    routine(s);
    EXPECT_EQ(s, c.out) << what << " of \"" << c.in << "\"";
  }
}

using ReadLine = TempDirTest;

}  // namespace

TEST(ScriptText, BlankRoutinesLeaveQuotedTextAndBlankTexts) {
  check("trim_blanks", trim_blanks,
        {{"  a b  ", "a b"}, {"   ", "   "}, {"", ""}, {"a", "a"}, {" \" x \" ", "\" x \""}});
  check("squeeze_blanks", squeeze_blanks,
        {{"a   b", "a b"}, {"\"a   b\"  c", "\"a   b\" c"}, {"   ", "   "}, {" a ", " a "},
         {"x\"  \"  y\"   \"", "x\"  \" y\"   \""}});
  check("remove_blanks_outside_quotes", remove_blanks_outside_quotes,
        {{"X = \"a b\"", "X=\"a b\""}, {"X = 1", "X = 1"}, {"   ", "   "},
         {"LOG( \"a  b\" , @X )", "LOG(\"a  b\",@X)"}});
  // Two tabs become two blanks and are then squeezed to one; inside quotes the tab also turns into
  // a blank, but the pair is kept.
  check("normalise_line", normalise_line,
        {{"  a\t\tb  c \x1a more", "a b c"}, {"   ", "   "}, {"x\r\ny", "x"},
         {"a\nb\rc", "a"}, {"\t\"a\t b\" \t", "\"a  b\""}});
}

TEST(ScriptText, UpperStatementKeepsAssignedQuotedText) {
  // In the case with two signs, the single '=' protects "a", then "==" lifts the protection and
  // "b" becomes "B".
  check("upper_statement", upper_statement,
        {{"if(@x==\"ab\")", "IF(@X==\"AB\")"},
         {"@x=\"ab\"", "@X=\"ab\""},
         {"log(\"Hello\")", "LOG(\"HELLO\")"},            // no '=' yet: upper-cased
         {"if(@a>=\"x\")", "IF(@A>=\"X\")"},
         {"if(@a!=\"x\")", "IF(@A!=\"X\")"},
         {"@s=\"a\"+@t==\"b\"", "@S=\"a\"+@T==\"B\""},   // the last '=' decides
         {"=\"lead\"", "=\"LEAD\""},                      // an '=' at the start counts for nothing
         {"@x=\"a=b\"", "@X=\"a=b\""},                    // '=' inside quotes counts for nothing
         {"\xe1z", "\xe1Z"}});
}

TEST(ScriptText, InsideQuotesCountsTheQuotesBefore) {
  const std::string t = "a\"b\"c";
  EXPECT_FALSE(inside_quotes(t, 0));
  EXPECT_FALSE(inside_quotes(t, 1));
  EXPECT_TRUE(inside_quotes(t, 2));
  EXPECT_TRUE(inside_quotes(t, 3));  // the closing quote itself
  EXPECT_FALSE(inside_quotes(t, 4));
}

TEST_F(ReadLine, LinesEndAtLfNulOrCtrlZAndLongOnesComeInParts) {
  write("a.txt", std::string("AB\r\nCD", 6));
  int h = open_to_read("a.txt");
  std::string line;
  // Two letters with CR and LF: the CR is consumed and counted but cut from the text.
  EXPECT_EQ(read_line(line, 130, h), 4u);
  EXPECT_EQ(line, "AB");
  EXPECT_EQ(read_line(line, 130, h), 2u);  // ended by the end of the file
  EXPECT_EQ(line, "CD");
  EXPECT_EQ(read_line(line, 130, h), 0u);
  EXPECT_EQ(line, "");
  (void)close_file(h);

  write("b.txt", "ABCDEFG\n");
  h = open_to_read("b.txt");
  EXPECT_EQ(read_line(line, 5, h), 5u);
  EXPECT_EQ(line, "ABCDE");
  // The two letters left over and the LF make 3.
  EXPECT_EQ(read_line(line, 5, h), 3u);
  EXPECT_EQ(line, "FG");
  (void)close_file(h);

  // A part that fills the limit is not cleaned; an ended line is.
  write("c.txt", std::string("a  b \0  x\t y\x1az", 14));
  h = open_to_read("c.txt");
  EXPECT_EQ(read_line(line, 4, h), 4u);
  EXPECT_EQ(line, "a  b");
  EXPECT_EQ(read_line(line, 40, h), 2u);  // " " and the NUL
  EXPECT_EQ(line, " ");                    // a blank line keeps its blank
  // Seven bytes up to and including the ^Z: two blanks, x, tab, blank, y and the mark itself.
  EXPECT_EQ(read_line(line, 40, h), 7u);
  EXPECT_EQ(line, "x y");
  EXPECT_EQ(read_line(line, 40, h), 1u);
  EXPECT_EQ(line, "z");
  (void)close_file(h);
}
