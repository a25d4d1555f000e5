// decimal.h - the exact decimal numbers that N fields and numeric expressions compute with.
//
// A field holds at most 20 digits and a key keeps 20. Values carry up to 36
// significant digits, so sums and differences of field values are exact, and
// a product or quotient is rounded half away from zero at the 36th digit,
// far below what a key keeps. Results
// beyond 1e300 (and division by zero) give 0, so every value can still become
// a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dbase::expr {

class Decimal {
 public:
  __extension__ typedef unsigned __int128 Wide;
  static constexpr int kMaxDigits = 36;

  Decimal() = default;
  static Decimal fromInt(int64_t value);
  // The double's value at 15 significant digits (drops binary noise).
  static Decimal fromDouble(double value);
  // Reads a number the way VAL() and N fields do: leading blanks, an optional
  // sign, digits with at most one decimal point; stops at the first other
  // character. Blank or unreadable text is 0.
  static Decimal parse(std::string_view text);

  bool isZero() const { return coefficient_ == 0; }
  bool isNegative() const { return negative_; }
  double toDouble() const;
  // The integer part (towards zero), clamped to [low, high].
  int64_t toInt(int64_t low, int64_t high) const;

  Decimal operator-() const;
  Decimal abs() const;
  Decimal truncated() const;  // towards zero
  Decimal power(const Decimal& exponent) const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  friend int compare(const Decimal& a, const Decimal& b);  // -1, 0, 1
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }

  // Shortest plain text of the value rounded to `significant` digits:
  // "-1.1", "0", "0.001", "53570128129367224140".
  std::string text(int significant = kMaxDigits) const;
  // STR(value, length, decimals): right-aligned in exactly `length` bytes
  // (1..255), rounded half away from zero. Decimals that do not fit are given
  // up; an integer part that does not fit gives asterisks.
  void formatFixed(int length, int decimals, char* out) const;

 private:
  // Rounds a digit string (no leading zeros needed) times 10^exponent to
  // kMaxDigits and keeps it; 0 outside the range of values.
  static Decimal fromDigits(bool negative, std::string_view digits, int64_t exponent);
  static Decimal make(bool negative, Wide coefficient, int64_t exponent);
  std::string digits() const;

  Wide coefficient_ = 0;   // below 10^kMaxDigits
  int32_t exponent_ = 0;   // value = coefficient_ * 10^exponent_
  bool negative_ = false;  // never set on zero
};

}  // namespace dbase::expr
