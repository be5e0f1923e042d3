// The binding shared by every database, on a record of one field of each
// kind: literals, LOG forms, the value parsers and the change test.
#include "script/db.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace script {
namespace {

#pragma pack(push, 1)
// One-byte packing leaves no gaps between the fields, which are reached by offset. NUM, for one,
// lies at 54, where normal alignment would move it to 56.
struct kinds_rec {
  char TEXT[11];
  char DATE[11];
  char AREAS[26];
  std::uint8_t FLAG;
  char CH;
  char UCH;
  std::uint8_t BYTE;
  std::uint16_t WORD;
  std::int32_t NUM;
  std::uint32_t UNUM;
};
#pragma pack(pop)

using enum field_kind;
// Offset and size come from the struct, so the table follows its layout. With no flags the list
// ends in a comma, which a braced initializer allows.
#define FIELD(name, member, kind, ...) \
  db_name { name, offsetof(kinds_rec, member), sizeof(kinds_rec::member), kind, __VA_ARGS__ }
constexpr db_name NAMES[] = {
    FIELD("@TEXT", TEXT, text),   FIELD("@DATE", DATE, date),     FIELD("@AREAS", AREAS, letters),
    FIELD("@FLAG", FLAG, flag),   FIELD("@CH", CH, chr),          FIELD("@UCH", UCH, chr, UPPER_CHAR),
    FIELD("@BYTE", BYTE, byte),   FIELD("@WORD", WORD, word),     FIELD("@NUM", NUM, number, LOG_SIGNED),
    FIELD("@UNUM", UNUM, number), SPECIAL_NAMES[0],               SPECIAL_NAMES[1],
    SPECIAL_NAMES[2],             SPECIAL_NAMES[3],               SPECIAL_NAMES[4],
    SPECIAL_NAMES[5],
};
#undef FIELD
constexpr date_name DATES[] = {{"@DATE", offsetof(kinds_rec, DATE)}};

class kinds_db : public record_database<kinds_rec> {
 public:
  kinds_db() : record_database(file_) {}
  [[nodiscard]] std::span<const db_name> names() const override { return NAMES; }
  [[nodiscard]] std::span<const date_name> date_names() const override { return DATES; }
  [[nodiscard]] std::string_view file_name() const override { return "kinds.dat"; }

 private:
  RecordFile<kinds_rec> file_;
};

class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    kinds_rec& r = db_.rec();
    r = kinds_rec{};
    std::strcpy(r.TEXT, "Smith");
    std::strcpy(r.DATE, "01/31/2000");
    std::memcpy(r.AREAS, "CbA", 3);
    r.FLAG = 1;
    r.CH = 'z';
    r.UCH = 'q';
    // 200, 60000 and 4000000000 lie above the signed range of their widths, so a reader that
    // extended the sign would show a wrong number.
    r.BYTE = 200;
    r.WORD = 60000;
    r.NUM = -2;
    r.UNUM = 4000000000u;
    // Taken last: changed() measures against this copy, and filling the fields afterwards would
    // itself count as a change.
    db_.take_copy();
  }
  std::string evaluated(std::string s, bool condition) {
    (void)bind_.evaluate(s, condition);
    return s;
  }
  kinds_db db_;
  script_vars vars_;
  binding bind_{db_, vars_, 40000};
};

// Conditions and LOG give different forms of one field. -2 enters an expression as 4294967294,
// which is 2^32-2, but is logged with its sign. Letters come out in upper case in their stored
// order.
TEST_F(Binding, LiteralsAndLogFormsByKind) {
  const struct {
    const char* name;
    const char* literal;
    const char* log;
  } cases[] = {
      {"@TEXT", "\"Smith\"", "Smith"},
      {"@DATE", "36556", "01/31/2000"},  // in an expression its day number
      {"@AREAS", "\"CBA\"", "CBA"},
      {"@FLAG", "TRUE", "TRUE"},
      {"@CH", "'z'", "z"},
      {"@UCH", "'Q'", "Q"},
      {"@BYTE", "200", "200"},
      {"@WORD", "60000", "60000"},
      {"@NUM", "4294967294", "-2"},
      {"@UNUM", "4000000000", "4000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluated(std::string(c.name) + "==", true), std::string(c.literal) + "==") << c.name;
    EXPECT_EQ(bind_.log_format(c.name), c.log) << c.name;
  }
  // The longest name at its place: @UNUM is no @U... of another name.
  std::string s = "@UNUMX";
  EXPECT_TRUE(bind_.substitute(s, 0));
  EXPECT_EQ(s, "4000000000X");
  s = "@NONE";
  EXPECT_FALSE(bind_.substitute(s, 0));
  // The literal is 4294967294, yet it compares below 0, so the comparison takes numbers as signed
  // 32-bit values.
  EXPECT_EQ(compare_condition(evaluated("@NUM<0", true)), 1);
  EXPECT_EQ(compare_condition(evaluated("@UCH=='Q'", true)), 1);
  // The ~ asks whether the left text contains the right one, without regard to case: MIT lies in
  // Smith.
  EXPECT_EQ(compare_condition(evaluated("@TEXT~\"MIT\"", true)), 1);
}

TEST_F(Binding, ValueParsersByKind) {
  const struct {
    const char* statement;
    std::function<bool(const kinds_rec&)> holds;
  } cases[] = {
      {"@TEXT=\"Jones\"", [](const kinds_rec& r) { return std::string(r.TEXT) == "Jones"; }},
      {"@TEXT=\"a text too long\"", [](const kinds_rec& r) { return std::string(r.TEXT) == "a text too"; }},
      {"@DATE=0", [](const kinds_rec& r) { return std::string(r.DATE) == "01/01/1900"; }},
      {"@DATE=@DATE+30", [](const kinds_rec& r) { return std::string(r.DATE) == "03/01/2000"; }},
      {"@DATE=\"12/24/1999\"", [](const kinds_rec& r) { return std::string(r.DATE) == "12/24/1999"; }},
      {"@AREAS=ab d", [](const kinds_rec& r) { return std::memcmp(r.AREAS, "ABD\0\0", 5) == 0; }},
      {"@AREAS=+ZA", [](const kinds_rec& r) { return std::memcmp(r.AREAS, "ABCZ\0", 5) == 0; }},
      {"@AREAS=-B", [](const kinds_rec& r) { return std::memcmp(r.AREAS, "AC\0", 3) == 0; }},
      {"@AREAS=+", [](const kinds_rec& r) { return std::memcmp(r.AREAS, "ABC\0", 4) == 0; }},
      {"@FLAG=0", [](const kinds_rec& r) { return r.FLAG == 0; }},
      {"@FLAG=YES", [](const kinds_rec& r) { return r.FLAG == 1; }},
      {"@CH=Z", [](const kinds_rec& r) { return r.CH == 'z'; }},
      {"@CH='Y'", [](const kinds_rec& r) { return r.CH == 'Y'; }},
      {"@BYTE=300", [](const kinds_rec& r) { return r.BYTE == 44; }},
      {"@WORD=70000", [](const kinds_rec& r) { return +r.WORD == 4464; }},
      {"@NUM=7-9", [](const kinds_rec& r) { return +r.NUM == -2; }},
      {"@NUM=@NUM+3", [](const kinds_rec& r) { return +r.NUM == 1; }},
      {"@THISREC=5", [](const kinds_rec& r) { return +r.NUM == -2; }},
  };
  for (const auto& c : cases) {
    // A fresh record for each row, so no row depends on the one before. Examples: 36556+30 passes
    // 02/29/2000 and gives 03/01/2000, 70000-65536 leaves 4464 in a word, and an 11-byte text
    // keeps ten characters and its final zero.
    SetUp();
    (void)evaluated(c.statement, false);
    EXPECT_TRUE(c.holds(db_.rec())) << c.statement;
  }
  // A field set to the value it has is no change.
  SetUp();
  (void)evaluated("@TEXT=\"Smith\"", false);
  (void)evaluated("@NUM=-2", false);
  // The test goes by content against the copy from SetUp(), so writing the same bytes back does
  // not count, while 201 over 200 does.
  EXPECT_FALSE(db_.changed());
  (void)evaluated("@BYTE=201", false);
  EXPECT_TRUE(db_.changed());
}

// What a record holds is text whatever its characters: a quote, an
// operator or a comparator in it is none of the statement's.
TEST_F(Binding, RecordValuesAreInertText) {
  auto condition = [this](const char* text, const char* c) {
    std::strcpy(db_.rec().TEXT, text);
    marked_text m;
    (void)bind_.evaluate(m, c, true);
    return compare_condition(m);
  };
  // If the record's quotes counted, the condition would start with "X"=="X" and could hold. They
  // are data, so the six characters are compared with NOPE as one text.
  EXPECT_EQ(condition("X\"==\"X", "@TEXT==\"NOPE\""), 0);
  EXPECT_EQ(condition("X\"==\"X", "@TEXT!=\"NOPE\""), 1);
  EXPECT_EQ(condition("X\"==\"X", "@TEXT==\"X\"==\"X\""), 0);  // the script's own quotes still count
  EXPECT_EQ(condition("a\"<\"b", "@TEXT~\"<\""), 1);
  EXPECT_EQ(condition("a\"+\"b", "@TEXT==@TEXT"), 1);
  // Each text goes to @STRING1 and back and has to arrive unchanged: 1+2 must not become 3, and a
  // lone quote must not open a string.
  for (const char* text : {"a\"+\"b", "1+2", "\"", "7\"-\"9", "x\"%\"0"}) {
    std::strcpy(db_.rec().TEXT, text);
    (void)evaluated("@STRING1=@TEXT", false);
    EXPECT_EQ(vars_.string[1], text);
    (void)evaluated("@TEXT=@STRING1", false);
    EXPECT_STREQ(db_.rec().TEXT, text);
  }
  // The plus has code 43 and the comma 44, so the condition holds once the plus is taken as a
  // character and not as an operator.
  db_.rec().CH = '+';
  EXPECT_EQ(compare_condition(evaluated("@CH<','", true)), 1);
}

// The three calls pass the same key 0. Reusing the first lookup for the second text would read
// @TALLY1 and give 6 where 10 is due. The last call repeats the text after @TALLY2 changed, so the
// result 2 shows that values are read anew.
TEST_F(Binding, AStatementKeptByItsKeyIsLookedUpAgainWhenItsTextChanges) {
  vars_.tally[1] = 5;
  vars_.tally[2] = 9;
  std::string s = "@TALLY3=@TALLY1+1";
  (void)bind_.evaluate(s, false, 0);
  EXPECT_EQ(vars_.tally[3], 6);
  s = "@TALLY3=@TALLY2+1";  // the same line with another subscript
  (void)bind_.evaluate(s, false, 0);
  EXPECT_EQ(vars_.tally[3], 10);
  vars_.tally[2] = 1;
  s = "@TALLY3=@TALLY2+1";
  (void)bind_.evaluate(s, false, 0);
  EXPECT_EQ(vars_.tally[3], 2);
}

}  // namespace
}  // namespace script
