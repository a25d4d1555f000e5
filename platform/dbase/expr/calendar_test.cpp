// calendar_test.cpp - Julian day numbers and date texts.
#include "calendar.h"

#include <gtest/gtest.h>

#include <string>

namespace dbase::expr::calendar {
namespace {

// Pins the epoch, both ends of the range and the leap rule: 2000 has a February 29, 1900 has not.
TEST(Calendar, KnownJulianDayNumbers) {
  EXPECT_EQ(fromCivil(2000, 1, 1), 2451545);
  EXPECT_EQ(fromCivil(1970, 1, 1), 2440588);
  EXPECT_EQ(fromCivil(1, 1, 1), kFirstDay);
  EXPECT_EQ(fromCivil(9999, 12, 31), kLastDay);
  EXPECT_EQ(fromCivil(2000, 2, 29), 2451604);
  EXPECT_EQ(fromCivil(1900, 2, 29), kBlank);
  EXPECT_EQ(fromCivil(2024, 4, 31), kBlank);
  EXPECT_EQ(fromCivil(0, 12, 31), kBlank);
}

TEST(Calendar, EveryDayRoundTripsThroughCivilDates) {
  // Every day of the Gregorian reform era and of recent centuries, a sample elsewhere.
  for (int year = 1; year <= 9999; year += (year >= 1580 && year <= 1610) || (year >= 1890 && year <= 2110) ? 1 : 37) {
    const int32_t first = fromCivil(year, 1, 1);
    if (year > 1) {
      // The first day of a year must directly follow the last day of the year before, so no number
      // is skipped or used twice.
      ASSERT_EQ(first, fromCivil(year - 1, 12, 31) + 1) << year;
    }
    for (int32_t day = first; day <= fromCivil(year, 12, 31); ++day) {
      const Civil c = toCivil(day);
      // The year is checked apart from the round trip, as two conversions with the same error
      // could still agree with each other.
      ASSERT_EQ(c.year, year);
      ASSERT_EQ(fromCivil(c.year, c.month, c.day), day) << year;
    }
  }
  // One day past the range and the blank date both give the empty Civil.
  EXPECT_EQ(toCivil(kLastDay + 1).year, 0);
  EXPECT_EQ(toCivil(kBlank).year, 0);
}

TEST(Calendar, StoredAndAmericanTexts) {
  // The format functions write 8 bytes without a NUL; the ninth byte, zeroed here, ends the text
  // for the comparison.
  char out[9] = {};
  formatStored(fromCivil(1985, 7, 4), out);
  EXPECT_STREQ(out, "19850704");
  formatAmerican(fromCivil(2005, 12, 9), out);
  EXPECT_STREQ(out, "12/09/05");
  formatStored(kBlank, out);
  EXPECT_STREQ(out, "        ");
  EXPECT_EQ(parseStored("19850704"), fromCivil(1985, 7, 4));
  // In turn: no text, blanks, one character short, dashes among the digits, and a month 13.
  for (const char* invalid : {"", "        ", "1985070", "1985-7-4", "19851304"}) {
    EXPECT_EQ(parseStored(invalid), kBlank) << invalid;
  }
}

TEST(Calendar, ParsesAmericanDates) {
  struct Case {
    const char* text;
    int32_t date;
  };
  // 12/31/0099 has a four-digit year and stays in the year 99, while 85 becomes 1985. 01/02 and
  // 01/02/ both lack a year.
  for (const Case& c : {Case{"07/04/85", fromCivil(1985, 7, 4)}, Case{" 7/ 4/85", fromCivil(1985, 7, 4)},
                        Case{"1-2-2024", fromCivil(2024, 1, 2)}, Case{"12/31/0099", fromCivil(99, 12, 31)},
                        Case{"  /  /  ", kBlank}, Case{"13/01/99", kBlank}, Case{"01/02", kBlank},
                        Case{"01/02/", kBlank}, Case{"x1/02/03", kBlank}, Case{"01/02/123456", kBlank}}) {
    EXPECT_EQ(parseAmerican(c.text), c.date) << c.text;
  }
}

TEST(Calendar, DateArithmeticStaysInsideTheCalendar) {
  EXPECT_EQ(addDays(fromCivil(2000, 2, 28), 1), fromCivil(2000, 2, 29));
  // -1.9 is cut to -1, which leads from March 1 to the leap day.
  EXPECT_EQ(addDays(fromCivil(2000, 3, 1), -1.9), fromCivil(2000, 2, 29));
  EXPECT_EQ(addDays(kBlank, 5), kBlank);
  EXPECT_EQ(addDays(kLastDay, 1), kBlank);
  // -1e300 fits no int32_t, so the range must be tested before the conversion.
  EXPECT_EQ(addDays(kFirstDay, -1e300), kBlank);
}

}  // namespace
}  // namespace dbase::expr::calendar
