// decimal_test.cpp - reading numbers from text, exact arithmetic and STR() formatting.
#include "decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace dbase::expr {
namespace {

// Checks decimal numbers by building operands from text, computing, and comparing mostly against
// expected text, so that no binary rounding enters the expected values. Every operand made here
// goes through parse(), so a fault in reading shows up in the arithmetic, comparison and
// formatting tests too. The tables of cases add their inputs to the failure message, which
// identifies the row that failed. Exponent notation is not read: "1e0" stands for 1 because
// reading stops at the letter.
Decimal d(const char* text) {
  return Decimal::parse(text);
}

TEST(DecimalParse, ReadsFieldAndValTexts) {
  struct Case {
    const char* text;
    const char* value;
  };
  // The rows cover blank text, a lone sign, a second point and trailing letters. The last two
  // reach the 37th digit: one rounds a final 7 up into the 36th place, the other carries through
  // 36 nines to 1.
  for (const Case& c : {Case{"", "0"}, Case{"     ", "0"}, Case{"  12", "12"}, Case{" -12.50", "-12.5"},
                        Case{"+3", "3"}, Case{".25", "0.25"}, Case{"1.2.3", "1.2"}, Case{"12abc", "12"},
                        Case{"abc", "0"}, Case{"-", "0"}, Case{"-0.00", "0"}, Case{"0.1", "0.1"}, Case{"00007", "7"},
                        Case{"53570128129367224140", "53570128129367224140"},
                        Case{"123456789012345678901234", "123456789012345678901234"},
                        Case{"0.000000000000000000000000001", "0.000000000000000000000000001"},
                        // beyond 36 digits the rest rounds
                        Case{"1234567890123456789012345678901234567", "1234567890123456789012345678901234570"},
                        Case{"0.9999999999999999999999999999999999999", "1"}}) {
    EXPECT_EQ(d(c.text).text(), c.value) << c.text;
  }
}

TEST(DecimalArithmetic, IsExactWhereBinaryFloatingPointIsNot) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;
  };
  // Any operator character other than the four arithmetic signs runs power(). In the row 1 +
  // 4.5e-36 the last kept place is 1e-35, so the addend is 0.45 of it and drops; rounding it to
  // 5e-36 first would make a half and wrongly carry up.
  for (const Case& c : {
           Case{"6.1", '+', "-5", "1.1"},
           Case{"31.1", '+', "-30", "1.1"},
           Case{"0.1", '+', "0.2", "0.3"},
           Case{"99999999999999999999", '+', "1", "100000000000000000000"},
           Case{"1", '-', "0.00000000000000000001", "0.99999999999999999999"},
           // digits below the 36 kept decide the rounding once, never twice
           Case{"1", '+', "0.0000000000000000000000000000000000045", "1"},
           Case{"1", '-', "0.0000000000000000000000000000000000055", "0.999999999999999999999999999999999995"},
           Case{"-1", '-', "0.0000000000000000000000000000000000045", "-1"},
           Case{"-2.5", '-', "-2.5", "0"},
           Case{"1e0", '+', "1", "2"},
           Case{"1.1", '*', "1.1", "1.21"},
           Case{"-3", '*', "0.5", "-1.5"},
           Case{"99999999999999999999", '*', "99999999999999999999", "9999999999999999999800000000000000000000"},
           Case{"12345678901234567890", '*', "0.01", "123456789012345678.9"},
           Case{"1", '/', "4", "0.25"},
           Case{"10", '/', "-4", "-2.5"},
           Case{"1", '/', "0", "0"},
           Case{"2", '/', "3", "0.666666666666666666666666666666666667"},
           Case{"1", '/', "3", "0.333333333333333333333333333333333333"},
           Case{"53570128129367224140", '/', "10", "5357012812936722414"},
           Case{"2", '^', "10", "1024"},
           Case{"10", '^', "-2", "0.01"},
           Case{"4", '^', "0.5", "2"},
       }) {
    const Decimal a = d(c.a), b = d(c.b);
    Decimal r;
    switch (c.op) {
      case '+':
        r = a + b;
        break;
      case '-':
        r = a - b;
        break;
      case '*':
        r = a * b;
        break;
      case '/':
        r = a / b;
        break;
      default:
        r = a.power(b);
        break;
    }
    EXPECT_EQ(r.text(), c.result) << c.a << ' ' << c.op << ' ' << c.b;
  }
  // a quotient far below the other operand's last digit: the exact sum
  // 999999999999999998.99999999999999999949999... rounds to 36 digits once
  const Decimal big = d("-999999999999999999");
  EXPECT_EQ(((d(".49999999999999999999999") / big) - big).text(), "999999999999999998.999999999999999999");
  // a quotient comes back to the dividend at key precision
  EXPECT_EQ(((d("1") / d("3")) * d("3")).text(20), "1");
  // far beyond the range of values: 0, so a key can still be made
  const std::string huge = "1" + std::string(200, '0');
  EXPECT_TRUE(d(huge.c_str()).power(d("2")).isZero());
}

TEST(DecimalCompare, IsExactAndSigned) {
  // Both sides must come out as 1.1; with doubles the two differences would not be equal.
  EXPECT_EQ(compare(d("6.1") + d("-5"), d("31.1") + d("-30")), 0);
  // Both leading digits are in the same place, so the coefficients are scaled to 1000000 and
  // 1000001 before they are compared.
  EXPECT_EQ(compare(d("1"), d("1.000001")), -1);
  EXPECT_EQ(compare(d("-5"), d("-6")), 1);
  EXPECT_EQ(compare(d("0"), d("0.0000000000000000000000000001")), -1);
  EXPECT_EQ(compare(d("-0.1"), d("0")), -1);
  EXPECT_EQ(compare(d("100"), d("99.999999999999999999")), 1);
}

TEST(DecimalConvert, ToIntegersAndDoubles) {
  EXPECT_EQ(d("-7.9").toInt(-100, 100), -7);
  EXPECT_EQ(d("1e30").toInt(0, 255), 1);  // VAL stops at 'e'
  // Twenty digits are too many for the integer path, so the result is the bound on the side of the
  // sign.
  EXPECT_EQ(d("99999999999999999999").toInt(0, 255), 255);
  EXPECT_EQ(d("-99999999999999999999").toInt(-5, 255), -5);
  EXPECT_DOUBLE_EQ(d("-12.5").toDouble(), -12.5);
  // This coefficient is above 2^53 and takes the strtod path, while -12.5 above takes the direct
  // one.
  EXPECT_DOUBLE_EQ(d("53570128129367224140").toDouble(), 53570128129367224140.0);
  EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2).text(), "0.3");
  // The magnitude 2^63 has no positive int64_t form, so this row guards the negation in fromInt().
  EXPECT_EQ(Decimal::fromInt(INT64_MIN).text(), "-9223372036854775808");
  EXPECT_EQ(d("-7.9").truncated().text(), "-7");
}

TEST(DecimalFormat, RoundsHalfAwayFromZeroAndFitsTheWidth) {
  struct Case {
    const char* value;
    int length;
    int decimals;
    const char* text;
  };
  // 1.005 separates decimal from binary rounding: the nearest double lies just below it and would
  // give 1.00. 123.456 in 5 bytes gives up one decimal because "123.46" needs 6, and -100 fails in
  // 3 bytes because the sign takes a place.
  for (const Case& c : {Case{"0", 10, 0, "         0"},
                        Case{"-0.0", 3, 1, "0.0"},
                        Case{"7", 1, 0, "7"},
                        Case{"1.005", 6, 2, "  1.01"},
                        Case{"-1.005", 6, 2, " -1.01"},
                        Case{"0.5", 3, 0, "  1"},
                        Case{"-0.4", 3, 0, "  0"},
                        Case{"9.996", 5, 2, "10.00"},
                        Case{"99.96", 4, 1, " 100"},
                        Case{"0.05", 4, 1, " 0.1"},
                        Case{"0.04", 4, 1, " 0.0"},
                        Case{"0.000000001", 5, 2, " 0.00"},
                        Case{"123.456", 5, 2, "123.5"},
                        Case{"123.5", 4, 1, " 124"},
                        Case{"-7.25", 5, 2, "-7.25"},
                        Case{"1234", 3, 0, "***"},
                        Case{"-100", 3, 0, "***"},
                        Case{"53570128129367224140", 20, 0, "53570128129367224140"},
                        Case{"53570128129367224140", 21, 0, " 53570128129367224140"},
                        Case{"-1234567890123456789.5", 20, 0, "-1234567890123456790"},
                        Case{"0.333333333333333333333333333333333333", 24, 22, "0.3333333333333333333333"}}) {
    char out[64] = {};
    d(c.value).formatFixed(c.length, c.decimals, out);
    // formatFixed() writes no terminator, so the text is built from the length; the largest in the
    // table is 24, well within the buffer.
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.length)), c.text) << c.value << "," << c.length;
  }
}

}  // namespace
}  // namespace dbase::expr
