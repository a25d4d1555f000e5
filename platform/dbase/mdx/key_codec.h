#pragma once
// Index key encodings: numeric keys as 12-byte decimal floating BCD, date keys
// as little-endian doubles holding the Julian day, and the comparison rules
// for each key type.

#include <cstdint>
#include <string>
#include <string_view>

namespace dbase::mdx {

class Collation;

enum class KeyType : char { Character = 'C', Numeric = 'N', Date = 'D' };

inline constexpr std::size_t kNumericKeyLength = 12;
inline constexpr std::size_t kDateKeyLength = 8;
// Digit-count field written into byte 1 of a numeric key when the caller does
// not know the width of the numeric source.
inline constexpr int kDefaultNumericDigitField = 20;

// Numeric key of a value. `digitField` (0..31) goes into bits 6..2 of byte 1;
// readers ignore it, dBASE writes the field width for a bare numeric field.
// Values are kept to 17 significant digits; infinities and NaN encode as zero.
std::string encodeNumericKey(double value, int digitField = kDefaultNumericDigitField);
// Same from decimal text ("-12.50", " 7", "" = zero), exact to 20 digits.
// Returns false (and leaves `out` untouched) when the text is not a number.
bool encodeNumericKeyText(std::string_view text, std::string& out, int digitField = kDefaultNumericDigitField);
// Value of a numeric key (12 bytes; shorter input decodes as zero).
double decodeNumericKey(std::string_view key);
// Canonical decimal text of a numeric key, e.g. "-0.05", "100000", "0".
std::string numericKeyText(std::string_view key);

// Date key of a Julian day number; a blank date is stored as day 0, which
// sorts before every real date.
std::string encodeDateKey(double julianDay);
double decodeDateKey(std::string_view key);
// Julian day of a proleptic Gregorian date (2000-01-01 -> 2451545).
std::int64_t julianDay(int year, int month, int day);
struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
CivilDate civilFromJulianDay(std::int64_t jd);

// Three-way comparisons (<0, 0, >0). Numeric keys compare by value, never by
// raw bytes, so keys from writers that fill the digit-count field differently
// still order correctly. Date keys compare as doubles; a NaN sorts first.
int compareNumericKeys(std::string_view a, std::string_view b);
int compareDateKeys(std::string_view a, std::string_view b);
// Keys of any type; character keys use `collation` over the whole length.
int compareKeys(KeyType type, const Collation& collation, std::string_view a, std::string_view b);

}  // namespace dbase::mdx
