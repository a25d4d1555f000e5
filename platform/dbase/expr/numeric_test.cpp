// numeric_test.cpp - reading numbers from text and STR() formatting.
#include "numeric.h"

#include <gtest/gtest.h>

#include <string>

namespace dbase::expr::numeric {
namespace {

// Checks reading numbers from text, writing them at a fixed width, and comparing them with a
// tolerance. Two of the tests walk a table of cases and print the input on failure, so one bad row
// can be told from the others.
TEST(NumericParse, ReadsFieldAndValTexts) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : {Case{"", 0}, Case{"     ", 0}, Case{"  12", 12}, Case{" -12.50", -12.5}, Case{"+3", 3},
                        Case{".25", 0.25}, Case{"1.2.3", 1.2}, Case{"12abc", 12}, Case{"abc", 0}, Case{"-", 0},
                        Case{"0.1", 0.1}, Case{"123456789012345678901234", 123456789012345678901234.0},
                        Case{"0.000000000000000000000000001", 1e-27}}) {
    EXPECT_DOUBLE_EQ(parse(c.text), c.value) << c.text;
  }
}

TEST(NumericFormat, RoundsHalfAwayFromZeroAndFitsTheWidth) {
  struct Case {
    double value;
    int length;
    int decimals;
    const char* text;
  };
  // 1.005 is stored slightly below its decimal value, yet must round up to 1.01. 99.96 at one
  // decimal becomes 100.0, five characters for a width of 4, so the decimal is dropped and " 100"
  // remains.
  for (const Case& c : {Case{0, 10, 0, "         0"}, Case{-0.0, 3, 1, "0.0"}, Case{7, 1, 0, "7"},
                        Case{1.005, 6, 2, "  1.01"}, Case{-1.005, 6, 2, " -1.01"}, Case{0.5, 3, 0, "  1"},
                        Case{-0.4, 3, 0, "  0"}, Case{9.996, 5, 2, "10.00"}, Case{99.96, 4, 1, " 100"},
                        Case{0.05, 4, 1, " 0.1"}, Case{0.04, 4, 1, " 0.0"}, Case{1e-9, 5, 2, " 0.00"},
                        Case{123.456, 5, 2, "123.5"}, Case{123.5, 4, 1, " 124"}, Case{-7.25, 5, 2, "-7.25"}, Case{1234, 3, 0, "***"}, Case{-100, 3, 0, "***"},
                        Case{1e300, 10, 0, "**********"}, Case{12345678901234567890.0, 20, 0, "12345678901234600000"}}) {
    // formatFixed writes no terminator, so the string below is built from the requested length.
    char out[64] = {};
    formatFixed(c.value, c.length, c.decimals, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.length)), c.text) << c.value << "," << c.length;
  }
}

TEST(NumericCompare, EqualAtDecimalPrecision) {
  EXPECT_EQ(compare(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(compare(1, 1.000001), -1);
  EXPECT_EQ(compare(-5, -6), 1);
  // The tolerance scales with the larger operand, so even a tiny value stays distinct from 0.
  EXPECT_EQ(compare(0, 1e-300), -1);
}

}  // namespace
}  // namespace dbase::expr::numeric
