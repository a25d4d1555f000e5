// decimal.cpp - decimal arithmetic on a 36-digit coefficient.
#include "decimal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dbase::expr {
namespace {

using Wide = Decimal::Wide;

// Computes with values held as sign * coefficient * 10^exponent, the coefficient being an unsigned
// 128-bit integer. Numbers read from integers, doubles or text, and new results of arithmetic,
// pass through make(), directly or by way of fromDigits(); it cuts the coefficient to 36 digits,
// applies the range limits and gives zero a single unsigned form that compare() relies on.
// Scaling, digit counting and rounding share the table kPow, and the gap between 36 stored digits
// and the 38 that 128 bits can hold leaves room for intermediate steps. Output runs the other way:
// the coefficient becomes a digit string, and rounding is then done on characters.
constexpr int kLargestExponent = 300;  // adjusted exponent beyond which a result becomes 0
constexpr int kSmallestExponent = -300;

// 10^0 to 10^38. The last entry is the largest power of ten that fits 128 bits, so no index above
// 38 may be used and callers test for larger shifts first.
constexpr std::array<Wide, 39> makePowers() {
  std::array<Wide, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<Wide, 39> kPow = makePowers();
constexpr Wide kLimit = kPow[Decimal::kMaxDigits];

// Zero counts as one digit. The n < 39 test stops the scan before it reads past the table, since a
// 128-bit value can have 39 digits.
int digitCount(Wide v) {
  int n = 1;
  while (n < 39 && v >= kPow[static_cast<std::size_t>(n)]) ++n;
  return n;
}

// Fills the buffer from its end, lowest digit first. The do loop runs once even for 0, which gives
// "0" rather than an empty string.
std::string wideText(Wide v) {
  char buffer[48];
  char* p = buffer + sizeof buffer;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, static_cast<std::size_t>(buffer + sizeof buffer - p));
}

// v / 10^k rounded half away from zero (k may exceed the digits of v).
Wide shiftDownRounded(Wide v, int k) {
  if (k <= 0) return v;
  // From 10^39 on, half the divisor exceeds the largest 128-bit value, so 0 is the correctly
  // rounded result and the table is not read out of range.
  if (k > 38) return 0;
  const Wide divisor = kPow[static_cast<std::size_t>(k)];
  const Wide q = v / divisor;
  const Wide r = v % divisor;
  // Compares the remainder with the rest of the divisor to find the half: 25 / 10 leaves 5 against
  // 5 and gives 3, 24 / 10 leaves 4 against 6 and gives 2.
  return r >= divisor - r ? q + 1 : q;
}

// Adds one unit in the last place of a digit string: "199" -> "200", "99" -> "100".
void roundUp(std::string& digits) {
  auto i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i > 0) {
    ++digits[i - 1];
  } else {
    digits.insert(digits.begin(), '1');
  }
}

}  // namespace

// Takes any coefficient and a 64-bit exponent, so callers can add exponents and leave rounding to
// this one place. A zero coefficient drops its sign and exponent.
Decimal Decimal::make(bool negative, Wide coefficient, int64_t exponent) {
  if (coefficient == 0) return {};
  if (coefficient >= kLimit) {
    const int extra = digitCount(coefficient) - kMaxDigits;
    coefficient = shiftDownRounded(coefficient, extra);
    exponent += extra;
    if (coefficient >= kLimit) {  // 999.. rounded up to a new digit
      // The value is exactly 10^36 here, so dividing by 10 loses nothing: 37 nines round to 10^36,
      // then become 10^35 with the exponent one higher.
      coefficient /= 10;
      ++exponent;
    }
  }
  // The power of ten of the leading digit, which measures size whatever the number of digits: 1234
  // * 10^-2 gives -2 + 4 - 1 = 1, as in 1.234e1. Limiting it also keeps the exponent small enough
  // for the int32_t cast below.
  const int64_t adjusted = exponent + digitCount(coefficient) - 1;
  if (adjusted > kLargestExponent) return {};
  if (adjusted < kSmallestExponent) return {};
  // Small exponents stay; a coefficient below the limit with a very low
  // exponent is kept as it is (it is within range).
  Decimal d;
  d.coefficient_ = coefficient;
  d.exponent_ = static_cast<int32_t>(exponent);
  d.negative_ = negative;
  return d;
}

// Leading zeros go first so that the 36 kept digits count from the first significant one. Each
// dropped digit raises the exponent by one, and the first dropped digit alone decides rounding
// half away from zero.
Decimal Decimal::fromDigits(bool negative, std::string_view digits, int64_t exponent) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  if (digits.empty()) return {};
  Wide c = 0;
  const std::size_t keep = std::min<std::size_t>(digits.size(), kMaxDigits);
  for (std::size_t i = 0; i < keep; ++i) c = c * 10 + static_cast<Wide>(digits[i] - '0');
  exponent += static_cast<int64_t>(digits.size() - keep);
  if (keep < digits.size() && digits[keep] >= '5') ++c;  // may reach the limit: make() takes it back
  return make(negative, c, exponent);
}

Decimal Decimal::fromInt(int64_t value) {
  const bool negative = value < 0;
  // Negating INT64_MIN directly would overflow; adding 1 before the negation and again afterwards
  // in 128 bits gives its magnitude, 2^63.
  const Wide magnitude = negative ? static_cast<Wide>(-(value + 1)) + 1 : static_cast<Wide>(value);
  return make(negative, magnitude, 0);
}

// Infinities and NaN become 0. For 0.1 + 0.2 the text is 3.00000000000000e-01, so the 15 digits
// are 3 * 10^14 and the exponent is -1 - 15 + 1 = -15, which is 0.3.
Decimal Decimal::fromDouble(double value) {
  if (!std::isfinite(value) || value == 0) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%.14e", value);  // [-]d.dddddddddddddde[+-]XX
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::string digits;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  const int exp10 = std::atoi(p + 1);
  return fromDigits(negative, digits, exp10 - static_cast<int64_t>(digits.size()) + 1);
}

Decimal Decimal::parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Fast path: the digits of an N field fit the coefficient as they come.
  Wide c = 0;
  int significant = 0;
  int64_t exponent = 0;
  bool seenPoint = false;
  bool roundLast = false;
  bool cut = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (ch < '0' || ch > '9') break;
    if (significant < kMaxDigits) {
      c = c * 10 + static_cast<Wide>(ch - '0');
      // Leading zeros use up none of the 36 digits, but those after the point still lower the
      // exponent: "0.001" ends with c = 1, one significant digit and exponent -3.
      if (c != 0) ++significant;
      if (seenPoint) --exponent;
    } else {
      // Only the first digit past the 36th may set the rounding; later ones must not overwrite it.
      if (!cut) roundLast = ch >= '5';
      cut = true;
      if (!seenPoint) ++exponent;  // digits beyond what the coefficient holds only shift it
    }
  }
  // Can bring c to 10^36, which make() turns back into a 36-digit coefficient: 37 nines after the
  // point become 1.
  if (roundLast) ++c;
  return make(negative && c != 0, c, exponent);
}

double Decimal::toDouble() const {
  if (coefficient_ == 0) return 0;
  double v = 0;
  // Integers below 2^53 and powers of ten up to 10^22 are exact in a double, so the one division
  // or multiplication is the only rounding: -12.5 is 125 / 10, then negated. Other values go
  // through strtod.
  if (coefficient_ < (Wide(1) << 53) && exponent_ >= -22 && exponent_ <= 22) {
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto c = static_cast<double>(static_cast<uint64_t>(coefficient_));
    v = exponent_ < 0 ? c / kExact[-exponent_] : c * kExact[exponent_];
  } else {
    const std::string t = digits() + "e" + std::to_string(exponent_);
    v = std::strtod(t.c_str(), nullptr);
  }
  return negative_ ? -v : v;
}

int64_t Decimal::toInt(int64_t low, int64_t high) const {
  const Decimal whole = truncated();
  int64_t value = 0;
  if (whole.coefficient_ != 0) {
    if (digitCount(whole.coefficient_) + whole.exponent_ > 18) {
      value = whole.negative_ ? low : high;
      return std::clamp(value, low, high);
    }
    // At most 18 digits are left here, so the product fits int64_t. The exponent is a valid index
    // because truncated() leaves no negative one on a non-zero value.
    const auto magnitude = static_cast<int64_t>(whole.coefficient_ * kPow[static_cast<std::size_t>(whole.exponent_)]);
    value = whole.negative_ ? -magnitude : magnitude;
  }
  return std::clamp(value, low, high);
}

Decimal Decimal::operator-() const {
  Decimal d = *this;
  // Zero keeps its plus sign, because compare() looks at signs first and would put a negative zero
  // below zero.
  if (d.coefficient_ != 0) d.negative_ = !d.negative_;
  return d;
}

Decimal Decimal::abs() const {
  Decimal d = *this;
  d.negative_ = false;
  return d;
}

Decimal Decimal::truncated() const {
  if (exponent_ >= 0 || coefficient_ == 0) return *this;
  // A coefficient has at most 36 digits, so with such an exponent the value is all fraction.
  if (-exponent_ > 38) return {};
  return make(negative_, coefficient_ / kPow[static_cast<std::size_t>(-exponent_)], 0);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  if (a.coefficient_ == 0) return b;
  if (b.coefficient_ == 0) return a;
  // Bring both to the lower exponent. When the higher one cannot be scaled
  // that far without overflow (38 digits keep the sum below 2 * 10^38), it
  // has 38 digits, so make() drops at least one of the sum's, and the lower
  // one's digits below the sum's last are cut, not rounded: the sum is
  // rounded once, by make(), as the exact sum would be. Cut digits only
  // decide that rounding through whether any is non-zero (a difference is
  // then one less, with a fraction above it that can never reach a half).
  const Decimal& high = a.exponent_ >= b.exponent_ ? a : b;
  const Decimal& low = a.exponent_ >= b.exponent_ ? b : a;
  const int64_t gap = int64_t(high.exponent_) - low.exponent_;
  // At least 2, since a coefficient has at most 36 digits; scaling by up to this many digits keeps
  // highC below 10^38.
  const int room = 38 - digitCount(high.coefficient_);
  const int up = static_cast<int>(std::min<int64_t>(gap, room));
  // For 1 + 0.2 the gap is 1, so 1 becomes 10 and the sum is 12 * 10^-1. For 5 - 10^-40 only 37 of
  // the 40 places fit: lowC is 0, rest is true, and 5 * 10^37 - 1 rounds back to 5 in make().
  const Wide highC = high.coefficient_ * kPow[static_cast<std::size_t>(up)];
  const int64_t cut = gap - up;
  const Wide lowC = cut == 0 ? low.coefficient_ : cut > 38 ? 0 : low.coefficient_ / kPow[static_cast<std::size_t>(cut)];
  const bool rest = cut > 0 && (cut > 38 || low.coefficient_ % kPow[static_cast<std::size_t>(cut)] != 0);
  const int64_t exponent = int64_t(high.exponent_) - up;
  if (high.negative_ == low.negative_) return Decimal::make(high.negative_, highC + lowC, exponent);
  // With digits cut, highC has 38 digits and lowC fewer: highC is the larger.
  if (highC >= lowC) return Decimal::make(high.negative_, highC - lowC - (rest ? 1 : 0), exponent);
  return Decimal::make(low.negative_, lowC - highC, exponent);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  if (a.coefficient_ == 0 || b.coefficient_ == 0) return {};
  const bool negative = a.negative_ != b.negative_;
  const int64_t exponent = int64_t(a.exponent_) + b.exponent_;
  const Wide e = kPow[18];
  const Wide a1 = a.coefficient_ / e, a0 = a.coefficient_ % e;
  const Wide b1 = b.coefficient_ / e, b0 = b.coefficient_ % e;
  // Both coefficients are below 10^18, so the product is below 10^36 and exact: 1.1 * 1.1 is 121 *
  // 10^-2.
  if (a1 == 0 && b1 == 0) return Decimal::make(negative, a0 * b0, exponent);
  // Limbs of 18 digits: the product has at most 72 digits.
  const Wide p0 = a0 * b0, p1 = a1 * b0 + a0 * b1, p2 = a1 * b1;
  Wide limbs[4];
  limbs[0] = p0 % e;
  Wide t = p1 + p0 / e;
  limbs[1] = t % e;
  t = p2 + t / e;
  limbs[2] = t % e;
  limbs[3] = t / e;
  std::string digits;
  for (int i = 3; i >= 0; --i) {
    if (digits.empty()) {
      if (limbs[i] != 0) digits = wideText(limbs[i]);
    } else {
      const std::string part = wideText(limbs[i]);
      // Lower limbs need their leading zeros to keep their place value. The whole product is
      // written out before fromDigits() rounds it once.
      digits += std::string(18 - part.size(), '0') + part;
    }
  }
  return Decimal::fromDigits(negative, digits, exponent);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (a.coefficient_ == 0 || b.coefficient_ == 0) return {};  // division by zero gives 0
  const Wide d = b.coefficient_;
  int64_t exponent = int64_t(a.exponent_) - b.exponent_;
  // Long division: the integer quotient first, then k more digits per pass from the remainder. 2 /
  // 3 takes 34 digits, then 2 more, leaving 36 sixes and remainder 2; as 2 >= 3 - 2 the last digit
  // becomes 7.
  Wide q = a.coefficient_ / d;
  Wide r = a.coefficient_ % d;
  // More quotient digits while there is a remainder and room for them; r < d
  // < 10^36, so r * 10^k stays below 10^38 for k up to 38 - digits(d).
  const int step = std::max(1, 38 - digitCount(d));
  while (r != 0 && q < kPow[Decimal::kMaxDigits - 1]) {
    const int room = Decimal::kMaxDigits - digitCount(q) - (q == 0 ? 1 : 0);
    const int k = std::max(1, std::min(step, room));
    const Wide scaled = r * kPow[static_cast<std::size_t>(k)];
    q = q * kPow[static_cast<std::size_t>(k)] + scaled / d;
    r = scaled % d;
    exponent -= k;
  }
  // A remainder is left only once q has 36 digits, so this rounds at the last kept place; a carry
  // to 10^36 is handled by make().
  if (r != 0 && r >= d - r) ++q;
  return Decimal::make(a.negative_ != b.negative_, q, exponent);
}

int compare(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  const int sign = a.negative_ ? -1 : 1;
  if (a.coefficient_ == 0 || b.coefficient_ == 0) {
    if (a.coefficient_ == b.coefficient_) return 0;
    return a.coefficient_ == 0 ? -sign : sign;
  }
  // Position of the leading digit; 100 gives 3 and 99.9 gives 2, which settles the order without
  // scaling. When both agree, the exponents differ by the difference in digit counts, at most 35,
  // so the scaling below cannot overflow.
  const int64_t adjustedA = int64_t(a.exponent_) + digitCount(a.coefficient_);
  const int64_t adjustedB = int64_t(b.exponent_) + digitCount(b.coefficient_);
  if (adjustedA != adjustedB) return adjustedA < adjustedB ? -sign : sign;
  Wide ca = a.coefficient_, cb = b.coefficient_;
  if (a.exponent_ > b.exponent_) ca *= kPow[static_cast<std::size_t>(a.exponent_ - b.exponent_)];
  if (b.exponent_ > a.exponent_) cb *= kPow[static_cast<std::size_t>(b.exponent_ - a.exponent_)];
  if (ca == cb) return 0;
  return ca < cb ? -sign : sign;
}

Decimal Decimal::power(const Decimal& exponent) const {
  const Decimal whole = exponent.truncated();
  // The two clamped results agree only for whole exponents from -1000 to 1000, which are computed
  // by repeated squaring.
  if (whole == exponent && exponent.toInt(-1000, 1000) == exponent.toInt(INT64_MIN, INT64_MAX)) {
    int64_t n = exponent.toInt(-1000, 1000);
    const bool invert = n < 0;
    if (invert) n = -n;
    Decimal result = fromInt(1);
    Decimal base = *this;
    while (n > 0) {
      // For 2^10 the base runs through 2, 4, 16 and 256, and the set bits pick 4 * 256 = 1024. An
      // exponent of 0 gives 1 for any base, and a negative power of 0 gives 0 through the
      // division.
      if (n & 1) result = result * base;
      n >>= 1;
      if (n > 0) base = base * base;
    }
    return invert ? fromInt(1) / result : result;
  }
  // Keeps 15 digits only. A negative base with a fractional exponent gives NaN, which fromDouble()
  // turns into 0.
  return fromDouble(std::pow(toDouble(), exponent.toDouble()));
}

std::string Decimal::digits() const {
  return wideText(coefficient_);
}

std::string Decimal::text(int significant) const {
  if (coefficient_ == 0) return "0";
  std::string ds = digits();
  int64_t exponent = exponent_;
  if (significant > 0 && static_cast<int>(ds.size()) > significant) {
    const bool up = ds[static_cast<std::size_t>(significant)] >= '5';
    exponent += static_cast<int64_t>(ds.size()) - significant;
    ds.resize(static_cast<std::size_t>(significant));
    if (up) roundUp(ds);
  }
  // Also shortens a carry from roundUp(): 0.9996 at 3 digits goes from "999" to "1000" and ends as
  // "1" with exponent 0.
  while (ds.size() > 1 && ds.back() == '0') {
    ds.pop_back();
    ++exponent;
  }
  std::string out = negative_ ? "-" : "";
  const auto n = static_cast<int64_t>(ds.size());
  // Places the point by exponent: "1234" with -2 gives 12.34, and "1" with -3 needs two zeros in
  // front and gives 0.001.
  if (exponent >= 0) {
    out += ds;
    out.append(static_cast<std::size_t>(exponent), '0');
  } else if (-exponent < n) {
    out += ds.substr(0, static_cast<std::size_t>(n + exponent));
    out += '.';
    out += ds.substr(static_cast<std::size_t>(n + exponent));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - n), '0');
    out += ds;
  }
  return out;
}

void Decimal::formatFixed(int length, int decimals, char* out) const {
  const auto width = static_cast<std::size_t>(std::clamp(length, 1, 255));
  decimals = std::clamp(decimals, 0, 30);
  const std::string ds = coefficient_ == 0 ? std::string("0") : digits();
  // Each pass rounds the original digits again, never an already rounded text. 99.96 in 4 bytes
  // gives "100.0" at one decimal, which is too long, then "100" at none.
  for (int dec = decimals; dec >= 0; --dec) {
    // The value times 10^dec, rounded to an integer, as digits.
    const int64_t shift = int64_t(exponent_) + dec;
    std::string scaled;
    if (shift >= 0) {
      // The integer part then has more than 255 digits, so no width can hold it and asterisks
      // follow.
      if (static_cast<int64_t>(ds.size()) + shift > 300) break;
      scaled = ds + std::string(static_cast<std::size_t>(shift), '0');
    } else if (-shift <= static_cast<int64_t>(ds.size())) {
      // May be empty when the first digit lies just below the last place: 0.5 without decimals has
      // "5" decide, and roundUp() makes "1". Smaller values leave scaled empty, which counts as
      // zero.
      scaled = ds.substr(0, ds.size() - static_cast<std::size_t>(-shift));
      if (ds[ds.size() - static_cast<std::size_t>(-shift)] >= '5') roundUp(scaled);
    }
    const auto first = scaled.find_first_not_of('0');
    scaled = first == std::string::npos ? std::string() : scaled.substr(first);
    const bool isZero = scaled.empty();
    // Guarantees a digit before the point: "5" with two decimals becomes "005" and then 0.05.
    if (scaled.size() < static_cast<std::size_t>(dec) + 1) {
      scaled.insert(0, static_cast<std::size_t>(dec) + 1 - scaled.size(), '0');
    }
    // The sign depends on the rounded value, so -0.4 without decimals prints as 0.
    std::string textOut = (negative_ && !isZero) ? "-" : "";
    textOut += scaled.substr(0, scaled.size() - static_cast<std::size_t>(dec));
    if (dec > 0) {
      textOut += '.';
      textOut += scaled.substr(scaled.size() - static_cast<std::size_t>(dec));
    }
    if (textOut.size() <= width) {
      // Writes exactly width bytes and no terminator, so the caller's buffer must hold the clamped
      // length.
      std::memset(out, ' ', width - textOut.size());
      std::memcpy(out + (width - textOut.size()), textOut.data(), textOut.size());
      return;
    }
  }
  std::memset(out, '*', width);
}

}  // namespace dbase::expr
