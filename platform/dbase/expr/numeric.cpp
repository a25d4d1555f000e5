// numeric.cpp - decimal text to double and back.
#include "numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dbase::expr::numeric {
namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value as 15 significant decimal digits (enough to drop the binary
// noise of a value read from decimal text) and the count of digits before
// the decimal point, which may be 0 or negative.
struct Decimal {
  char digits[16];
  int integerDigits = 0;
};

Decimal toDecimal(double magnitude) {
  char text[32];
  std::snprintf(text, sizeof text, "%.14e", magnitude);  // d.dddddddddddddde+XX
  Decimal d;
  d.digits[0] = text[0];
  std::memcpy(d.digits + 1, text + 2, 14);
  d.digits[15] = 0;
  d.integerDigits = std::atoi(text + 17) + 1;
  return d;
}

// Writes the fixed-point text of |value| rounded to `decimals`, without sign,
// into out (room for `cap`); returns its length or 0 when it needs more room.
std::size_t fixedMagnitude(const Decimal& d, int decimals, char* out, std::size_t cap) {
  // kept[i] is the i-th digit of the rounded number counting from the
  // first significant digit; keep is how many of them survive rounding.
  char kept[32];
  int keep = d.integerDigits + decimals;
  int integerDigits = d.integerDigits;
  if (keep < 0) {
    keep = 0;
    std::memset(kept, '0', sizeof kept);
  } else {
    const int available = std::min(keep, 15);
    std::memcpy(kept, d.digits, static_cast<std::size_t>(available));
    std::memset(kept + available, '0', sizeof kept - static_cast<std::size_t>(available));
    if (keep < 15 && d.digits[keep] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0) {
        ++kept[i];
      } else {  // 9.99 -> 10.0: a new leading digit
        std::memmove(kept + 1, kept, sizeof kept - 1);
        kept[0] = '1';
        ++integerDigits;
      }
    }
  }
  std::size_t n = 0;
  const auto put = [&](char c) {
    if (n < cap) out[n] = c;
    ++n;
  };
  const auto digitAt = [&](int i) { return i < 0 || i >= static_cast<int>(sizeof kept) ? '0' : kept[i]; };
  if (integerDigits <= 0) {
    put('0');
  } else {
    if (integerDigits > static_cast<int>(cap)) return 0;
    for (int i = 0; i < integerDigits; ++i) put(digitAt(i));
  }
  if (decimals > 0) {
    put('.');
    for (int i = 0; i < decimals; ++i) put(digitAt(integerDigits + i));
  }
  return n <= cap ? n : 0;
}

// Values that are whole numbers once scaled by the decimals (counts, record
// numbers, most field values) are written without the decimal detour.
// Returns false when the value needs the general path or does not fit.
bool formatExact(double value, std::size_t width, int decimals, char* out) {
  if (decimals > 15) return false;
  const double scaled = std::fabs(value) * kPowersOfTen[decimals];
  if (!(scaled < 9e15) || scaled != std::floor(scaled)) return false;
  auto digits = static_cast<uint64_t>(scaled);
  char text[24];
  char* p = text + sizeof text;
  for (int i = 0; i < decimals; ++i, digits /= 10) *--p = static_cast<char>('0' + digits % 10);
  if (decimals > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + digits % 10);
    digits /= 10;
  } while (digits != 0);
  if (value < 0 && scaled != 0) *--p = '-';
  const auto n = static_cast<std::size_t>(text + sizeof text - p);
  if (n > width) return false;
  std::memset(out, ' ', width - n);
  std::memcpy(out + (width - n), p, n);
  return true;
}

}  // namespace

double parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t mantissa = 0;
  int significant = 0;
  int scale = 0;  // power of ten to apply to the mantissa
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (significant < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (mantissa != 0) ++significant;
      if (seenPoint) --scale;
    } else if (!seenPoint) {
      ++scale;  // digits beyond what the mantissa holds only shift it
    }
  }
  double value = static_cast<double>(mantissa);
  if (scale < 0) {
    value = -scale <= 22 ? value / kPowersOfTen[-scale] : value * std::pow(10.0, scale);
  } else if (scale > 0) {
    value *= std::pow(10.0, scale);
  }
  value = finite(value);
  return negative ? -value : value;
}

void formatFixed(double value, int length, int decimals, char* out) {
  const std::size_t width = static_cast<std::size_t>(std::clamp(length, 1, 255));
  decimals = std::clamp(decimals, 0, 30);
  value = finite(value);
  if (formatExact(value, width, decimals, out)) return;
  const Decimal d = toDecimal(std::fabs(value));
  char text[300];
  for (int dec = decimals; dec >= 0; --dec) {
    std::size_t n = fixedMagnitude(d, dec, text + 1, sizeof text - 1);
    if (n == 0) break;
    const bool isZero = std::all_of(text + 1, text + 1 + n, [](char c) { return c == '0' || c == '.'; });
    char* start = text + 1;
    if (value < 0 && !isZero) {
      *--start = '-';
      ++n;
    }
    if (n <= width) {
      std::memset(out, ' ', width - n);
      std::memcpy(out + (width - n), start, n);
      return;
    }
  }
  std::memset(out, '*', width);
}

int compare(double a, double b) {
  if (a == b) return 0;
  const double tolerance = 1e-12 * std::max(std::fabs(a), std::fabs(b));
  if (std::fabs(a - b) <= tolerance) return 0;
  return a < b ? -1 : 1;
}

}  // namespace dbase::expr::numeric
