// The evaluators on tables of statements and conditions.
#include "script/vars.h"

#include <gtest/gtest.h>

#include "common/dates.h"

namespace script {
namespace {

// The fold has no precedence: "2+3*4" goes (2+3)*4 = 20. A comparator splits the text into
// separate folds, so "1+2>=4-1" becomes "3>=3", and quoted text stays untouched. Division and
// remainder by zero give 0, a missing left operand counts as 0 ("-5" is 2^32 - 5), and a trailing
// operator is dropped.
TEST(Arithmetic, FoldsLeftToRightUnsignedAndWrapping) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2+3*4", "20"},
      {"10/3", "3"},
      {"10%3", "1"},
      {"10/0", "0"},
      {"10%0", "0"},
      {"7-9", "4294967294"},
      {"-5", "4294967291"},
      {"4294967295+2", "1"},
      {"65536*65536", "0"},
      {"1+2>=4-1", "3>=3"},
      {"@T=5+", "@T=5"},
      {"\"A-B\"==\"A-B\"", "\"A-B\"==\"A-B\""},
      {"\"x+\"1+1", "\"x+\"2"},
      {"12345", "12345"},
  };
  for (const auto& c : cases) {
    std::string t = c.in;
    evaluate_arithmetic(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

// Reading stops at the first character that is not a digit, so "4294967295<0" yields 2^32 - 1,
// which is -1 as signed. 2^31 lands on INT32_MIN rather than being clamped.
TEST(Numbers, ReadUnsignedThenAsSigned) {
  EXPECT_EQ(read_number("4294967294"), -2);
  EXPECT_EQ(read_number("4294967295<0"), -1);
  EXPECT_EQ(read_number("  -12x"), -12);
  EXPECT_EQ(read_number("+7"), 7);
  EXPECT_EQ(read_number("abc"), 0);
  EXPECT_EQ(read_number("2147483648"), INT32_MIN);
}

// Texts compare without regard to case, characters with it: 'a' (97) is above 'B' (66). Character
// codes are unsigned, otherwise '\xe9' would be negative and below 'z'. With ~ the left text must
// contain the right one. A condition with no comparator, mixed kinds or blanks around the
// comparator is false.
TEST(Conditions, NumbersCharactersTextsAndContains) {
  const struct {
    const char* condition;
    int result;
  } cases[] = {
      {"10>9", 1},         {"9>10", 0},          {"4294967295<0", 1},    {"5==5", 1},
      {"5!=5", 0},         {"5>=5", 1},          {"4<=3", 0},            {"1==1", 1},
      {"TRUE==TRUE", 1},   {"FALSE==TRUE", 0},   {"12", 0},              {"'A'<'B'", 1},
      {"'A'=='A'", 1},     {"'a'>'B'", 1},       {"'\xe9'>'z'", 1},      {"'A'~'A'", 0},
      {"'A'<B", 0},        {"\"abc\"==\"ABC\"", 1}, {"\"SMITHSON\"~\"SMITH\"", 1},
      {"\"SMITH\"~\"SMITHSON\"", 0}, {"\"AB\"<\"ABC\"", 1}, {"\"ABC\">\"AB\"", 1},
      {"\"B\"<=\"A\"", 0}, {"\"A\"!=\"B\"", 1},    {"\"A\"", 0},           {"\"A\" == \"A\"", 0},
      {"\"TRUE\"==\"1\"", 0}, {"X==X", 0},       {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_condition(c.condition), c.result) << c.condition;
}

// Each row starts with t3 in @TALLY3. With 7, [+3] raises it to 8 before the name is formed, while
// [3+] forms @TALLY7 and leaves the increment for later. Two [3+] in one statement both read 5 and
// end at 6, because a mark is kept per variable, not per use.
TEST(Subscripts, IndexesAndIncrements) {
  const struct {
    const char* in;
    std::int32_t t3;
    const char* out;
    std::int32_t t3_after_statement;
    std::int32_t t3_after_line;
  } cases[] = {
      {"@TALLY[3]=1", 7, "@TALLY7=1", 7, 7},
      {"@TALLY[+3]=1", 7, "@TALLY8=1", 8, 8},
      {"@TALLY[-3]=1", 7, "@TALLY6=1", 6, 6},
      {"@TALLY[3+]=1", 7, "@TALLY7=1", 7, 8},
      {"@TALLY[3-]=1", 7, "@TALLY7=1", 7, 6},
      {"@STRING[3]=\"A\"", 42, "@STRING42=\"A\"", 42, 42},
      {"@STRING[3+]=@STRING[3+]", 5, "@STRING5=@STRING5", 5, 6},
      {"LOG(@TALLY[3],@STRING[3])", 0, "LOG(@TALLY0,@STRING0)", 0, 0},
  };
  for (const auto& c : cases) {
    script_vars v;
    v.tally[3] = c.t3;
    std::string s = c.in;
    ASSERT_TRUE(resolve_subscripts(s, v)) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
    EXPECT_EQ(v.tally[3], c.t3_after_statement) << c.in;
    // Runs only after the value at statement end was checked; applying must also clear the marks,
    // or the next line would count them again.
    if (v.pending_set) apply_pending(v);
    EXPECT_EQ(v.tally[3], c.t3_after_line) << c.in;
    EXPECT_FALSE(v.pending_set);
  }
}

// The whole 32-bit value is range-checked: 65541 is 65536 + 5 and 65536 is 0 in the low 16 bits,
// so narrowing first would wrongly accept both.
TEST(Subscripts, OutOfRangeWholeValue) {
  const struct {
    const char* in;
    std::int32_t t3;
  } cases[] = {
      {"@STRING[3]=\"A\"", 100},
      {"@TALLY[100]=1", 0},
      {"@TALLY[3]=1", -1},
      {"@TALLY[3]=1", 65541},  // 5 in its low 16 bits
      {"@STRING[3]=\"\"", 65536},
      {"@TALLY[99999999999]=1", 0},
  };
  for (const auto& c : cases) {
    script_vars v;
    v.tally[3] = c.t3;
    std::string s = c.in;
    EXPECT_FALSE(resolve_subscripts(s, v)) << c.in << " with " << c.t3;
  }
}

// The result code outlives a pass; only the variables and the post-increment marks are cleared.
TEST(Variables, ResetPassClearsBoth) {
  script_vars v;
  v.tally[9] = 4;
  v.string[9] = "x";
  v.resultcode = 3;
  v.reset_pass();
  EXPECT_EQ(v.tally[9], 0);
  EXPECT_EQ(v.string[9], "");
  EXPECT_EQ(v.resultcode, 3);
}

TEST(LogFormat, Items) {
  script_vars v;
  v.tally[4] = -3;
  v.string[12] = "hi";
  v.thisrec = 7;
  v.resultcode = -1;
  const std::uint32_t today = std::uint32_t(day_count("12/22/2026"));
  // A database with the field @FROM (and @FROMX, longer, first).
  const log_field field = [](std::string_view t, std::string& out) -> std::size_t {
    // Tested before @FROM, which is its prefix; the other order would match 5 characters and leave
    // the X behind.
    if (t.starts_with("@FROMX")) return out += "fx", 6;
    if (t.starts_with("@FROM")) return out += "SYSOP", 5;
    return 0;
  };
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"0)", ""},
      {"\"a, b\",@TALLY4)", "a, b-3"},
      {"@STRING12,\" x \",@THISREC)", "hi x 7"},
      {"@\\13,@\\0,@\\256,@\\300,@\\A,@\\65)", "\rA"},
      {"\"@\\13\")", "@\\13"},
      {"@FROM@TALLY4)", "SYSOP"},
      {"@FROMX,@FROM)", "fxSYSOP"},
      {"@TODAY)", "12/22/2026"},
      {"@RESULTCODE,@STRING,@TALLY,\"!\")", "-1!"},
      {"@TALLY4,@NOSUCH,@TALLY4)", "-3"},
      {"\"a\",\"b\",\"c\",0,\"d\")", "abc"},
      {"@TALLY4,X,@TALLY4)", "-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_format(c.args, v, today, field), c.out) << c.args;
}

// The first two strings fill 200 characters, the third has room for 51 of its 100, and "tail" is
// lost. The empty field callback suffices as no argument names a database field.
TEST(LogFormat, CutAt251) {
  script_vars v;
  v.string[0] = std::string(100, 'a');
  v.string[1] = std::string(100, 'b');
  const std::string out = log_format("@STRING0,@STRING1,@STRING0,\"tail\")", v, 0, nullptr);
  ASSERT_EQ(out.size(), LOG_TEXT_MAX);
  EXPECT_EQ(out.substr(0, 200), v.string[0] + v.string[1]);
  EXPECT_EQ(out.substr(200), std::string(51, 'a'));
}

}  // namespace
}  // namespace script
