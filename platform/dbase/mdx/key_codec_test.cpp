#include "key_codec.h"

#include "collation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dbase::mdx {
namespace {

using test::hex;

// The digit field is set per row because it changes byte 1: 10 gives 0x29 and 20 gives 0x51 for
// positive numbers.
struct NumericVector {
  double value;
  int digitField;
  const char* expected;  // 12 bytes in hex
};

// Byte images seen in files written by dBASE (field width in the count
// field) and by other writers (count 20).
TEST(NumericKey, EncodesKnownImages) {
  // To check a row by hand, take 100000: six digits precede the point, so byte 0 is 52 + 6 = 0x3a,
  // and the single digit 1 fills the first nibble after the header.
  const NumericVector cases[] = {
      {10, 10, "362910000000000000000000"},
      {15, 10, "362915000000000000000000"},
      {20, 10, "362920000000000000000000"},
      {100000, 20, "3a5110000000000000000000"},
      {999999999, 20, "3d5199999999900000000000"},
      {0.05, 20, "335150000000000000000000"},
      {-12.5, 20, "36d112500000000000000000"},
      {0, 20, "340100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), 20, "340100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(encodeNumericKey(c.value, c.digitField)), c.expected) << c.value;
}

// The long inputs probe the 20-digit limit. 1234567890.12345678912 has 21 digits and loses its
// last 2, while the 20-digit integer, more than a double can hold exactly, comes back whole.
TEST(NumericKey, TextEncodingIsExactAndMatchesDoubles) {
  struct Case {
    const char* text;
    const char* canonical;  // numericKeyText of the result
  };
  const Case cases[] = {
      {"  -12.50", "-12.5"},
      {"00012", "12"},
      {"", "0"},
      {"-0.000", "0"},
      {".05", "0.05"},
      {"+7", "7"},
      {"1234567890.12345678912", "1234567890.1234567891"},
      {"12345678901234567890", "12345678901234567890"},
  };
  for (const auto& c : cases) {
    std::string key;
    ASSERT_TRUE(encodeNumericKeyText(c.text, key)) << c.text;
    EXPECT_EQ(numericKeyText(key), c.canonical) << c.text;
  }
  std::string key;
  EXPECT_TRUE(encodeNumericKeyText("-12.5", key));
  // Both encoders use the default digit field here; with different fields byte 1 would differ
  // although the value is the same.
  EXPECT_EQ(key, encodeNumericKey(-12.5));
  for (const char* bad : {"abc", "1.2.3", "12-", "*****"}) EXPECT_FALSE(encodeNumericKeyText(bad, key)) << bad;
}

// The samples put the point before, within and after the digits, with both signs.
TEST(NumericKey, DecodesWhatItEncodes) {
  for (double v : {0.0, 1.0, -1.0, 0.05, -0.001, 123456.789, -987654321.0, 1e15, 3.25e-7})
    EXPECT_DOUBLE_EQ(decodeNumericKey(encodeNumericKey(v)), v) << v;
}

TEST(NumericKey, OrdersByValueIncludingNegativesAndZero) {
  // 9.99 and 10 differ in exponent, with 10 having the smaller digits after its leading 1; -12.5
  // and -12 share an exponent and differ in digits.
  const double ordered[] = {-1e10, -100, -12.5, -12, -0.05, 0, 0.001, 0.05, 1, 9.99, 10, 15, 100, 1e15};
  for (double a : ordered) {
    // Pairing the list with itself checks both argument orders and equality.
    for (double b : ordered) {
      const int expected = a < b ? -1 : (a > b ? 1 : 0);
      EXPECT_EQ(compareNumericKeys(encodeNumericKey(a), encodeNumericKey(b)), expected) << a << " vs " << b;
    }
  }
  // The digit-count field differs between writers and must not matter.
  EXPECT_EQ(compareNumericKeys(encodeNumericKey(15, 10), encodeNumericKey(15, 20)), 0);
  // Byte 1 of a negative key also carries the sign, which must still be read while the field is
  // ignored.
  EXPECT_EQ(compareNumericKeys(encodeNumericKey(-15, 10), encodeNumericKey(-15, 20)), 0);
}

TEST(DateKey, JulianDaysAndCivilDates) {
  EXPECT_EQ(julianDay(2000, 1, 1), 2451545);
  EXPECT_EQ(julianDay(1, 1, 1), 1721426);
  // Crosses into a leap day, the last day of the March-based year.
  EXPECT_EQ(julianDay(2024, 2, 29) - julianDay(2024, 2, 28), 1);
  // Covers the end of a year, a leap day in a century year divisible by 400, and the first day of
  // year 1.
  for (auto d : {CivilDate{1899, 12, 31}, CivilDate{2000, 2, 29}, CivilDate{2024, 8, 4}, CivilDate{1, 1, 1}}) {
    const CivilDate back = civilFromJulianDay(julianDay(d.year, d.month, d.day));
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.month, d.month);
    EXPECT_EQ(back.day, d.day);
  }
  // The bits of 2451545.0 are 0x4142b42c80000000, stored lowest byte first.
  EXPECT_EQ(hex(encodeDateKey(2451545.0)), "000000802cb44241");
  EXPECT_EQ(decodeDateKey(encodeDateKey(2460527.0)), 2460527.0);
}

TEST(DateKey, BlankSortsFirstAndNanDoesNotBreakOrder) {
  const std::string blank = encodeDateKey(0);
  const std::string early = encodeDateKey(static_cast<double>(julianDay(1900, 1, 1)));
  const std::string late = encodeDateKey(static_cast<double>(julianDay(2024, 8, 4)));
  const std::string nan = encodeDateKey(std::numeric_limits<double>::quiet_NaN());
  EXPECT_LT(compareDateKeys(blank, early), 0);
  EXPECT_LT(compareDateKeys(early, late), 0);
  EXPECT_GT(compareDateKeys(late, blank), 0);
  // NaN must tie with itself, or a sort would see an inconsistent order.
  EXPECT_EQ(compareDateKeys(nan, nan), 0);
  EXPECT_LT(compareDateKeys(nan, blank), 0);
}

TEST(CompareKeys, DispatchesOnKeyType) {
  const Collation& bytes = Collation::byteOrder();
  // In byte order 'B' (0x42) precedes 'b' (0x62).
  EXPECT_LT(compareKeys(KeyType::Character, bytes, "AB", "Ab"), 0);
  // As raw bytes 9 would sort after 10; as numbers it must not.
  EXPECT_LT(compareKeys(KeyType::Numeric, bytes, encodeNumericKey(9), encodeNumericKey(10)), 0);
  EXPECT_LT(compareKeys(KeyType::Date, bytes, encodeDateKey(2.0), encodeDateKey(256.0)), 0);
}

// The inline comparison a tree search uses must order as the byte-order
// collation does: the first differing byte decides (as an unsigned byte,
// even when a later byte of the same eight says otherwise), and a key that
// is the start of the other comes first.
TEST(CompareKeys, InlineByteOrderAgreesWithTheCollation) {
  const std::string high(1, '\xE9');
  const std::pair<std::string, std::string> cases[] = {
      {"K000000001", "K000000001"},
      {"K000000001", "K000000002"},           // last byte, past the first eight
      {"K10000000Z", "K20000000A"},           // first byte against a later one
      {"ABCDEFGH", "ABCDEFGI"},               // exactly eight bytes
      {"ABCDEFGHI", "ABCDEFGHJ"},             // the ninth byte
      {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRT"},
      {"A" + high, "AZ"},                     // a byte above 0x7F is not negative
      {high + "AAAAAAAA", "ZZZZZZZZZ"},
      {"ABC", "ABCD"},                        // a start of the other
      {"ABCDEFGH", "ABCDEFGH "},
      {"", "A"},
  };
  const Collation& bytes = Collation::byteOrder();
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(compareBytes(a, b), compareKeys(KeyType::Character, bytes, a, b)) << a << " / " << b;
    EXPECT_EQ(compareBytes(b, a), compareKeys(KeyType::Character, bytes, b, a)) << b << " / " << a;
  }
}

}  // namespace
}  // namespace dbase::mdx
