// expr_test.cpp - values, types and key lengths of expressions on one record.
#include "expr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "expr_test_support.h"

namespace dbase::expr {
namespace {

using testing::layout;
using testing::Overrides;
using testing::record;

// Compiles expressions, evaluates them on a small sample record and compares type, key length and
// value. Most checks are table rows run by one parameterized test: a row names an expression, what
// it must yield and, where needed, field contents that replace the defaults. The single tests
// after the tables cover what a row can't express, such as key padding, short records, reuse of
// one object and the properties of a compiled expression.
constexpr uint32_t kRecNo = 42;

// Pins DATE() to 14 December 2026, the day the clock cases below expect.
CompileOptions fixedClock() {
  CompileOptions options;
  options.today = [] { return julianDay(2026, 12, 14); };
  return options;
}

// The value as the tables below spell it: text as is, numbers with up to 12
// significant digits, dates as YYYYMMDD ("blank"), logicals .T./.F.
std::string render(const Value& v) {
  char buffer[64];
  switch (v.type) {
    case Type::Character:
      return std::string(v.text);
    case Type::Numeric:
      // Twelve digits hide the rounding noise of a double, so 123.45 * 7 reads as 864.15.
      std::snprintf(buffer, sizeof buffer, "%.12g", v.number);
      return buffer;
    case Type::Logical:
      return v.logical ? ".T." : ".F.";
    case Type::Date: {
      // Must come first: DTOS turns a blank date into eight spaces, which would be hard to read in
      // a table.
      if (v.date == 0) return "blank";
      // Reads back through the evaluator's own DTOS so the table stays readable.
      CompileOptions options;
      // The date to print is passed in as today's date, so DATE() returns it and no field or
      // record is needed.
      options.today = [d = v.date] { return d; };
      auto dtos = compile("DTOS(DATE())", {}, options);
      // Copies the text, because it points into buffers of the expression, which is destroyed on
      // return.
      return std::string(dtos.expression->evaluate({}, 0).text);
    }
  }
  return "?";
}

struct Case {
  const char* text;
  Type type;
  // Derived at compile time from the widths of the parts, so it can exceed the length of the
  // value: TRIM(NAME) has 10 here and yields 5 bytes.
  std::size_t keyLength;
  std::string expected;
  // Field contents that differ from the sample record, by field name; "*" stands for the deletion
  // mark.
  Overrides record = {};
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.text;
}

class ExpressionCase : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressionCase, EvaluatesToExpectedValueTypeAndKeyLength) {
  const Case& c = GetParam();
  const auto fields = layout();
  CompileResult compiled = compile(c.text, fields, fixedClock());
  ASSERT_TRUE(compiled) << compiled.error.message;
  Expression& e = *compiled.expression;
  EXPECT_EQ(e.type(), c.type);
  EXPECT_EQ(e.keyLength(), c.keyLength);
  // Kept in a variable because the text of the value may point into these bytes, and it is read
  // two statements later.
  const std::vector<uint8_t> rec = record(c.record);
  const Value v = e.evaluate(rec, kRecNo);
  EXPECT_EQ(v.type, c.type);
  EXPECT_EQ(render(v), c.expected);
}

constexpr auto C = Type::Character;
constexpr auto N = Type::Numeric;
constexpr auto D = Type::Date;
constexpr auto L = Type::Logical;

// Unusable field contents give a neutral value, not an error: QTY reads as 0 when blank or full of
// asterisks, 31 February as the blank date, and a logical '?' as false.
INSTANTIATE_TEST_SUITE_P(
    Fields, ExpressionCase,
    ::testing::Values(Case{"NAME", C, 10, "Smith     "}, Case{"name", C, 10, "Smith     "},
                      Case{"AMOUNT", N, 12, "123.45"}, Case{"AMOUNT", N, 12, "-12.5", {{"AMOUNT", "-12.50"}}},
                      Case{"QTY", N, 12, "0", {{"QTY", ""}}}, Case{"QTY", N, 12, "0", {{"QTY", "****"}}},
                      Case{"BORN", D, 8, "19850704"}, Case{"BORN", D, 8, "blank", {{"BORN", ""}}},
                      Case{"BORN", D, 8, "blank", {{"BORN", "19850231"}}}, Case{"ACTIVE", L, 0, ".T."},
                      Case{"ACTIVE", L, 0, ".T.", {{"ACTIVE", "y"}}}, Case{"ACTIVE", L, 0, ".F.", {{"ACTIVE", "F"}}},
                      Case{"ACTIVE", L, 0, ".F.", {{"ACTIVE", "?"}}}));

// Three kinds of string delimiters exist so that a literal can contain the other two, as in [say
// "hi"]. A date in braces with blanks for digits is the blank date.
INSTANTIATE_TEST_SUITE_P(Literals, ExpressionCase,
                         ::testing::Values(Case{"'abc'", C, 3, "abc"}, Case{"\"it's\"", C, 4, "it's"},
                                           Case{"[say \"hi\"]", C, 8, "say \"hi\""}, Case{"''", C, 0, ""},
                                           Case{"1.5", N, 12, "1.5"}, Case{".5", N, 12, "0.5"},
                                           Case{".t.", L, 0, ".T."}, Case{".F.", L, 0, ".F."},
                                           Case{"{07/04/85}", D, 8, "19850704"}, Case{"{  /  /  }", D, 8, "blank"}));

// '-' moves the trailing blanks of its left operand to the end, so NAME-FIRST stays 18 bytes: 9
// letters, then 9 blanks. Constant arguments narrow the key length: SUBSTR(NAME,3) gives 10 - 2 =
// 8. With a start from a field the full 10 remains, although QTY = 7 leaves 4 bytes. IIF takes the
// width of its wider branch.
INSTANTIATE_TEST_SUITE_P(
    Character, ExpressionCase,
    ::testing::Values(Case{"NAME+FIRST", C, 18, "Smith     John    "}, Case{"NAME-FIRST", C, 18, "SmithJohn         "},
                      Case{"TRIM(NAME)+FIRST", C, 18, "SmithJohn    "}, Case{"RTRIM(NAME)", C, 10, "Smith"},
                      Case{"LTRIM('  a ')", C, 4, "a "}, Case{"ALLTRIM('  a ')", C, 4, "a"},
                      Case{"UPPER(NAME)", C, 10, "SMITH     "}, Case{"LOWER(CODE)", C, 6, "ab12  "},
                      Case{"SUBSTR(NAME,2,3)", C, 3, "mit"}, Case{"SUBSTR(NAME,3)", C, 8, "ith     "},
                      Case{"SUBSTR(NAME,9,5)", C, 2, "  "}, Case{"SUBSTR(NAME,QTY-5,2)", C, 2, "mi"},
                      Case{"SUBSTR(NAME,QTY)", C, 10, "    "}, Case{"LEFT(NAME,3)", C, 3, "Smi"},
                      Case{"LEFT(NAME,20)", C, 10, "Smith     "}, Case{"RIGHT(TRIM(CODE),2)", C, 2, "12"},
                      Case{"RIGHT(NAME,-1)", C, 0, ""}, Case{"SPACE(3)", C, 3, "   "},
                      Case{"REPLICATE('ab',3)", C, 6, "ababab"}, Case{"IIF(ACTIVE,NAME,CODE)", C, 10, "Smith     "},
                      Case{"IIF(ACTIVE,NAME,CODE)", C, 10, "AB12  ", {{"ACTIVE", "F"}}},
                      Case{"UPPER(LEFT(NAME,2))+STR(QTY,3)", C, 5, "SM  7"}));

// STR defaults to width 10 without decimals and rounds halves away from zero, so -2.5 gives -3.
// Rounding works on the exact decimal: 2.675 becomes 2.68, though its nearest double lies slightly
// below. Decimals are dropped to fit the width, and asterisks appear when even the integer part
// does not fit. A width read from a field makes the key length 255, the largest STR allows.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ExpressionCase,
    ::testing::Values(Case{"STR(AMOUNT)", C, 10, "       123"}, Case{"STR(AMOUNT,8,2)", C, 8, "  123.45"},
                      Case{"STR(AMOUNT,6,1)", C, 6, " 123.5"}, Case{"STR(-2.5)", C, 10, "        -3"},
                      Case{"STR(2.675,5,2)", C, 5, " 2.68"}, Case{"STR(3.14159,3,2)", C, 3, "3.1"},
                      Case{"STR(12345,3)", C, 3, "***"}, Case{"STR(QTY,QTY)", C, 255, "      7"},
                      Case{"LTRIM(STR(QTY))", C, 10, "7"}, Case{"VAL('  12.5abc')", N, 12, "12.5"},
                      Case{"VAL(NAME)", N, 12, "0"}, Case{"DTOS(BORN)", C, 8, "19850704"},
                      Case{"DTOS(BORN)", C, 8, "        ", {{"BORN", ""}}}, Case{"DTOC(BORN)", C, 8, "07/04/85"},
                      Case{"DTOC(BORN)", C, 8, "  /  /  ", {{"BORN", ""}}}, Case{"CTOD('12/31/99')", D, 8, "19991231"},
                      Case{"CTOD('1/2/2024')", D, 8, "20240102"}, Case{"CTOD('02/30/99')", D, 8, "blank"},
                      Case{"CTOD('')", D, 8, "blank"}, Case{"YEAR(BORN)", N, 12, "1985"},
                      Case{"MONTH(BORN)", N, 12, "7"}, Case{"DAY(BORN)", N, 12, "4"},
                      Case{"YEAR(BORN)", N, 12, "0", {{"BORN", ""}}}, Case{"LEN(TRIM(NAME))", N, 12, "5"},
                      Case{"ABS(-3)", N, 12, "3"}, Case{"INT(-3.7)", N, 12, "-3"}));

// Powers group from the left, so 2^3^2 is 8^2 = 64, and a sign binds tighter than '^', so -2^2 is
// 4. Division by zero yields 0. A blank date stays blank when days are added. BORN is day 2446251;
// adding 4000000 passes the end of year 9999, day 5373484, and gives a blank date.
INSTANTIATE_TEST_SUITE_P(Arithmetic, ExpressionCase,
                         ::testing::Values(Case{"AMOUNT*QTY", N, 12, "864.15"}, Case{"-QTY+10", N, 12, "3"},
                                           Case{"1+2*3", N, 12, "7"}, Case{"(1+2)*3", N, 12, "9"},
                                           Case{"7/2", N, 12, "3.5"}, Case{"2^3^2", N, 12, "64"},
                                           Case{"2**3", N, 12, "8"}, Case{"-2^2", N, 12, "4"}, Case{"1/0", N, 12, "0"},
                                           Case{"AMOUNT/(QTY-7)", N, 12, "0"}, Case{"BORN+30", D, 8, "19850803"},
                                           Case{"30+BORN", D, 8, "19850803"}, Case{"BORN-4", D, 8, "19850630"},
                                           Case{"BORN-CTOD('07/01/85')", N, 12, "3"},
                                           Case{"BORN+1", D, 8, "blank", {{"BORN", ""}}},
                                           Case{"BORN+4000000", D, 8, "blank"}));

// '=' on text compares over the length of the right operand, so NAME='Sm' holds but 'Sm'=NAME does
// not, and an empty right side matches. For '$' an empty left side is not found. 0.1+0.2=0.3 holds
// because numbers are compared as decimals; with doubles it would fail.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, ExpressionCase,
    ::testing::Values(Case{"NAME='Sm'", L, 0, ".T."}, Case{"NAME='Smith'", L, 0, ".T."},
                      Case{"NAME='Smithy'", L, 0, ".F."}, Case{"'Sm'=NAME", L, 0, ".F."}, Case{"NAME=''", L, 0, ".T."},
                      Case{"NAME<>'Sm'", L, 0, ".F."}, Case{"NAME#'Jo'", L, 0, ".T."}, Case{"NAME!='Jo'", L, 0, ".T."},
                      Case{"NAME<'T'", L, 0, ".T."}, Case{"NAME>='Smith'", L, 0, ".T."},
                      Case{"'mit'$NAME", L, 0, ".T."}, Case{"'xyz'$NAME", L, 0, ".F."}, Case{"''$NAME", L, 0, ".F."},
                      Case{"QTY=7", L, 0, ".T."}, Case{"QTY<7", L, 0, ".F."}, Case{"QTY<=7", L, 0, ".T."},
                      Case{"AMOUNT>100", L, 0, ".T."}, Case{"0.1+0.2=0.3", L, 0, ".T."},
                      Case{"BORN<CTOD('01/01/90')", L, 0, ".T."}, Case{"BORN>{01/01/90}", L, 0, ".F."},
                      Case{"BORN>{01/01/90}", L, 0, ".F.", {{"BORN", ""}}}, Case{"ACTIVE=.T.", L, 0, ".T."},
                      Case{"ACTIVE#.T.", L, 0, ".F."}));

// .AND. binds tighter than .OR., so the row with three constants is true; from left to right it
// would be false. .NOT. takes the whole comparison QTY = 7, as it could not apply to the number
// QTY. In "QTY=7.AND.ACTIVE" the dot belongs to the operator, not to the 7.
INSTANTIATE_TEST_SUITE_P(
    Logic, ExpressionCase,
    ::testing::Values(Case{".NOT.DELETED()", L, 0, ".T."}, Case{".NOT.DELETED()", L, 0, ".F.", {{"*", "*"}}},
                      Case{"DELETED()", L, 0, ".T.", {{"*", "*"}}}, Case{"ACTIVE .AND. QTY>5", L, 0, ".T."},
                      Case{"ACTIVE.AND.QTY>9", L, 0, ".F."}, Case{"QTY=7.AND.ACTIVE", L, 0, ".T."},
                      Case{".T. .OR. .T. .AND. .F.", L, 0, ".T."}, Case{".not. ACTIVE .or. QTY = 7", L, 0, ".T."},
                      Case{".NOT. QTY = 7", L, 0, ".F."}));

INSTANTIATE_TEST_SUITE_P(RecordAndClock, ExpressionCase,
                         ::testing::Values(Case{"RECNO()", N, 12, "42"}, Case{"STR(RECNO(),6)", C, 6, "    42"},
                                           Case{"DATE()", D, 8, "20261214"}, Case{"date() - BORN > 365", L, 0, ".T."}));

// evaluate returns text of varying length, while an index needs keys of equal size. LEFT(NAME,2)
// yields 2 bytes, but the other branch is 10 wide, so 8 blanks follow.
TEST(CharacterKey, PadsVariableResultsToTheDerivedLength) {
  const auto fields = layout();
  struct KeyCase {
    const char* text;
    std::string key;
  };
  for (const KeyCase& c :
       {KeyCase{"TRIM(NAME)+FIRST", "SmithJohn         "}, KeyCase{"IIF(ACTIVE,LEFT(NAME,2),NAME)", "Sm        "},
        KeyCase{"UPPER(NAME)", "SMITH     "}}) {
    CompileResult r = compile(c.text, fields);
    ASSERT_TRUE(r) << r.error.message;
    // The temporary record lives until the comparison is done, which is long enough for a result
    // that may point into it.
    EXPECT_EQ(r.expression->characterKey(record(), 1), c.key) << c.text;
  }
}

TEST(Evaluate, ShortRecordReadsAsBlanksBeyondItsEnd) {
  const auto fields = layout();
  CompileResult name = compile("NAME+STR(QTY,2)", fields);
  CompileResult deleted = compile("DELETED()", fields);
  ASSERT_TRUE(name && deleted);
  const std::vector<uint8_t> full = record();
  // Five bytes hold the deletion mark and the first four letters of NAME.
  const std::vector<uint8_t> part(full.begin(), full.begin() + 5);
  // NAME gives "Smit" and 6 blanks; the missing QTY reads as 0, which STR makes " 0". That is 7
  // blanks before the digit.
  EXPECT_EQ(name.expression->evaluate(part, 1).text, "Smit" + std::string(7, ' ') + "0");
  EXPECT_EQ(name.expression->evaluate({}, 1).text, std::string(11, ' ') + "0");
  // The missing mark reads as a blank, so an empty record does not count as deleted.
  EXPECT_FALSE(deleted.expression->matches({}, 1));
}

TEST(Evaluate, RepeatedEvaluationDoesNotCarryValuesOver) {
  const auto fields = layout();
  CompileResult r = compile("NAME-FIRST", fields);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.expression->evaluate(record(), 1).text, "SmithJohn" + std::string(9, ' '));
  // The second value is shorter on purpose: 4 letters after 9 in the same buffers. Leftovers of
  // the first would show up where 14 blanks are due.
  EXPECT_EQ(r.expression->evaluate(record({{"NAME", "Li"}, {"FIRST", "Bo"}}), 2).text, "LiBo" + std::string(14, ' '));
}

TEST(SingleField, OnlyABareFieldNameCounts) {
  const auto fields = layout();
  // 7 is the index of CODE in the test layout, so inserting a field before it changes this number.
  EXPECT_EQ(compile("code", fields).expression->singleField(), 7u);
  // Parentheses alone are enough to lose the property, even though the value stays the same.
  for (const char* text : {"(CODE)", "UPPER(CODE)", "CODE+''", "'CODE'"}) {
    EXPECT_FALSE(compile(text, fields).expression->singleField().has_value()) << text;
  }
}

TEST(DeletionMark, ReportedOnlyWhenDeletedIsCalled) {
  const auto fields = layout();
  EXPECT_TRUE(compile(".NOT. DELETED() .AND. QTY > 1", fields).expression->readsDeletionMark());
  // Inside quotes the name is plain text, so a search of the expression for DELETED() would give
  // the wrong answer here.
  EXPECT_FALSE(compile("NAME = 'DELETED()'", fields).expression->readsDeletionMark());
}

TEST(FieldNames, MatchDescriptorNamesWithNulPadding) {
  // The explicit length 6 keeps the two NULs in the name; built from the literal alone, the string
  // would end before them.
  const std::vector<FieldDesc> fields = {{std::string("CODE\0\0", 6), 'C', 4, 0, 1}};
  CompileResult r = compile("code", fields);
  ASSERT_TRUE(r) << r.error.message;
  // Byte 0 is the deletion mark, so the field's four bytes start at 1.
  const std::vector<uint8_t> rec = {' ', 'A', 'B', 'C', 'D'};
  EXPECT_EQ(r.expression->evaluate(rec, 1).text, "ABCD");
}

TEST(Purpose, AcceptsKeyAndFilterResults) {
  const auto fields = layout();
  CompileOptions key;
  key.purpose = Purpose::Key;
  CompileOptions filter;
  filter.purpose = Purpose::Filter;
  // REPLICATE(NAME,10) makes exactly 100 bytes, the default maximum, and so checks that the limit
  // itself is still accepted.
  for (const char* text : {"NAME", "AMOUNT", "BORN", "REPLICATE(NAME,10)"}) {
    EXPECT_TRUE(compile(text, fields, key)) << text;
  }
  EXPECT_TRUE(compile(".NOT.DELETED()", fields, filter));
}

}  // namespace
}  // namespace dbase::expr
