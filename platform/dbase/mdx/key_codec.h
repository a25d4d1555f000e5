#pragma once
// Index key encodings: numeric keys as 12-byte decimal floating BCD, date keys
// as little-endian doubles holding the Julian day, and the comparison rules
// for each key type.

#include <bit>
#include <cstdint>
#include <cstring>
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

// Character keys in plain byte order, as compareKeys orders them under the
// byte-order collation (-1, 0, 1; a key that is the start of the other comes
// first). Eight bytes at a time and inline: a tree search makes some twenty
// of these, and a call into the library per comparison costs more than the
// comparison of a short key itself.
inline int compareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  const auto* p = reinterpret_cast<const unsigned char*>(a.data());
  const auto* q = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x == y) continue;
    // Compared as numbers, the first byte must weigh most.
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y ? -1 : 1;
  }
  for (; i < n; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace dbase::mdx
