/*
 * Turns numbers and dates into fixed-length index keys and back, and orders keys of the three
 * types. Both numeric encoders reduce their input to significant digits plus the position of the
 * decimal point and hand these to packNumeric, which alone lays out the 12 bytes; the two numeric
 * decoders read the fields back through isZeroKey and keyDigits. Dates become day numbers in
 * julianDay, which encodeDateKey can store as a double. The functions share no mutable state, so
 * no order of calls is needed.
 */
#include "key_codec.h"

#include "collation.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dbase::mdx {
namespace {

// Byte 0 holds this bias plus the number of digits before the decimal point: 10 has two, so it
// stores 54 (0x36).
constexpr int kExponentBias = 52;
// Ten bytes follow the two header bytes, with two digits in each.
constexpr std::size_t kMaxDigits = 20;

// Builds the key from significant digits (no leading zeros) and the number
// of digits that precede the decimal point.
std::string packNumeric(bool negative, std::string digits, int pointPos, int digitField) {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  std::string key(kNumericKeyLength, '\0');
  int exponent = kExponentBias + pointPos;
  // Zero has a single image, 34 01 and ten zero bytes, whatever the sign or digitField passed in.
  if (digits.empty() || exponent < 0) {  // zero, or too small to represent
    key[0] = static_cast<char>(kExponentBias);
    key[1] = 0x01;
    return key;
  }
  if (exponent > 255) {  // beyond the format: saturate at the largest magnitude
    exponent = 255;
    digits.assign(kMaxDigits, '9');
  }
  // Excess digits are cut off, not rounded.
  if (digits.size() > kMaxDigits) digits.resize(kMaxDigits);
  key[0] = static_cast<char>(exponent);
  // Bit 7 is the sign and bits 6..2 the digit field: a negative number with field 20 gives 0x80 |
  // 0x50 | 0x01 = 0xd1.
  key[1] = static_cast<char>((negative ? 0x80 : 0) | ((digitField & 0x1F) << 2) | 0x01);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int nibble = digits[i] - '0';
    // The earlier digit takes the high nibble, so 125 is stored as 12 50 and a bytewise comparison
    // orders the digits correctly.
    auto& byte = key[2 + i / 2];
    byte = static_cast<char>(static_cast<unsigned char>(byte) | (i % 2 == 0 ? nibble << 4 : nibble));
  }
  return key;
}

// Looks at the digit bytes alone, so sign and exponent cannot make a zero differ from another. A
// short key counts as zero, which lets callers index the header bytes once this has returned
// false.
bool isZeroKey(std::string_view k) {
  if (k.size() < kNumericKeyLength) return true;
  for (std::size_t i = 2; i < kNumericKeyLength; ++i)
    if (k[i] != 0) return false;
  return true;
}

// Digits of a key as text with trailing zeros removed.
std::string keyDigits(std::string_view k) {
  std::string digits;
  for (std::size_t i = 2; i < kNumericKeyLength; ++i) {
    const auto b = static_cast<unsigned char>(k[i]);
    // A nibble above 9 is read as 9, which keeps the text decimal for from_chars.
    digits += static_cast<char>('0' + std::min(9, b >> 4));
    digits += static_cast<char>('0' + std::min(9, b & 0x0F));
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

}  // namespace

std::string encodeNumericKey(double value, int digitField) {
  if (!std::isfinite(value) || value == 0.0) return packNumeric(false, {}, 0, digitField);
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  // Shape: [-]d[.ddd]e[+-]xx
  bool negative = false;
  std::size_t i = 0;
  if (text[i] == '-') {
    negative = true;
    ++i;
  }
  std::string digits;
  for (; i < text.size() && text[i] != 'e'; ++i)
    if (text[i] != '.') digits += text[i];
  int exp10 = 0;
  std::string_view expText = text.substr(i + 1);
  // from_chars does not accept a leading plus sign.
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  return packNumeric(negative, digits, exp10 + 1, digitField);
}

bool encodeNumericKeyText(std::string_view text, std::string& out, int digitField) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string intPart, fracPart;
  bool seenPoint = false;
  for (char c : text) {
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (c >= '0' && c <= '9') {
      (seenPoint ? fracPart : intPart) += c;
    } else {
      return false;
    }
  }
  // Leading zeros must go before the digits are counted: "00012" has its point after 2 digits, not
  // 5.
  const auto firstInt = intPart.find_first_not_of('0');
  intPart = firstInt == std::string::npos ? std::string() : intPart.substr(firstInt);
  int pointPos = static_cast<int>(intPart.size());
  std::string digits = intPart + fracPart;
  if (intPart.empty()) {
    const auto firstFrac = fracPart.find_first_not_of('0');
    if (firstFrac == std::string::npos) {
      digits.clear();
    } else {
      // Zeros right after the point move it left of the first digit: ".05" gives digits 5 and
      // pointPos -1, so byte 0 becomes 51.
      pointPos = -static_cast<int>(firstFrac);
      digits = fracPart.substr(firstFrac);
    }
  }
  out = packNumeric(negative && !digits.empty(), digits, pointPos, digitField);
  return true;
}

std::string numericKeyText(std::string_view key) {
  if (isZeroKey(key)) return "0";
  const bool negative = (static_cast<unsigned char>(key[1]) & 0x80) != 0;
  const int pointPos = static_cast<unsigned char>(key[0]) - kExponentBias;
  std::string digits = keyDigits(key);
  if (digits.empty()) return "0";
  std::string text;
  // The point lies before, after or within the digits: 5 with -1 gives "0.05", 1 with 6 gives
  // "100000", and 125 with 2 gives "12.5".
  if (pointPos <= 0) {
    text = "0." + std::string(static_cast<std::size_t>(-pointPos), '0') + digits;
  } else if (static_cast<std::size_t>(pointPos) >= digits.size()) {
    text = digits + std::string(static_cast<std::size_t>(pointPos) - digits.size(), '0');
  } else {
    text =
        digits.substr(0, static_cast<std::size_t>(pointPos)) + "." + digits.substr(static_cast<std::size_t>(pointPos));
  }
  return negative ? "-" + text : text;
}

double decodeNumericKey(std::string_view key) {
  if (isZeroKey(key)) return 0.0;
  const bool negative = (static_cast<unsigned char>(key[1]) & 0x80) != 0;
  const int pointPos = static_cast<unsigned char>(key[0]) - kExponentBias;
  // -12.5 is read from "0.125e2" and then negated. One byte limits pointPos to -52..203, well
  // inside the range of a double.
  const std::string text = "0." + keyDigits(key) + "e" + std::to_string(pointPos);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return negative ? -value : value;
}

std::string encodeDateKey(double julianDayValue) {
  static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
  std::uint64_t bits = std::bit_cast<std::uint64_t>(julianDayValue);
  std::string key(kDateKeyLength, '\0');
  // Shifting takes the low byte first on hosts of either byte order.
  for (std::size_t i = 0; i < kDateKeyLength; ++i) key[i] = static_cast<char>(bits >> (8 * i));
  return key;
}

double decodeDateKey(std::string_view key) {
  if (key.size() < kDateKeyLength) return 0.0;
  std::uint64_t bits = 0;
  // The step through unsigned char keeps a byte of 0x80 or more from sign-extending over the
  // higher bits.
  for (std::size_t i = 0; i < kDateKeyLength; ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
  return std::bit_cast<double>(bits);
}

// Years are counted from March, which puts the leap day at the end. For 2000-01-01, y is 1999, era
// 4, yoe 399, doy 306 and doe 146037; the sum is 2451545.
std::int64_t julianDay(int year, int month, int day) {
  // Days since 1970-01-01 of a proleptic Gregorian date, shifted to the
  // Julian day number of that epoch.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
  // era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  // The fraction gives the days before each month counted from March: 0, 31, 61 and so on.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 2440588;
}

// Undoes julianDay step by step, so the offsets and the March-based year must stay the same in
// both.
CivilDate civilFromJulianDay(std::int64_t jd) {
  const std::int64_t z = jd - 2440588 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. On the last day of an era, doe 146096 becomes
  // 145999 and yields year 399; without the last term it would yield 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return {y, m, d};
}

int compareNumericKeys(std::string_view a, std::string_view b) {
  // Zero needs its own class: its byte 0 is 52, which would otherwise rank it above 0.05 with 51.
  const bool zeroA = isZeroKey(a), zeroB = isZeroKey(b);
  const int signA = zeroA ? 0 : ((static_cast<unsigned char>(a[1]) & 0x80) ? -1 : 1);
  const int signB = zeroB ? 0 : ((static_cast<unsigned char>(b[1]) & 0x80) ? -1 : 1);
  if (signA != signB) return signA < signB ? -1 : 1;
  if (signA == 0) return 0;
  int magnitude = static_cast<int>(static_cast<unsigned char>(a[0])) - static_cast<unsigned char>(b[0]);
  // Byte 1 is left out because it holds the digit field. Comparing exponents first works because
  // stored digits start with a nonzero one.
  if (magnitude == 0) magnitude = std::memcmp(a.data() + 2, b.data() + 2, kNumericKeyLength - 2);
  magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
  // The larger magnitude is the smaller value among negatives: -12.5 sorts before -12.
  return signA < 0 ? -magnitude : magnitude;
}

int compareDateKeys(std::string_view a, std::string_view b) {
  const double x = decodeDateKey(a), y = decodeDateKey(b);
  // NaN compares false with everything, so without this step it would tie with every date.
  const bool nanX = std::isnan(x), nanY = std::isnan(y);
  if (nanX || nanY) return nanX == nanY ? 0 : (nanX ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compareKeys(KeyType type, const Collation& collation, std::string_view a, std::string_view b) {
  switch (type) {
    case KeyType::Numeric:
      return compareNumericKeys(a, b);
    case KeyType::Date:
      return compareDateKeys(a, b);
    case KeyType::Character:
      break;
  }
  // When the common part ties, the shorter key sorts first: "AB" before "ABC".
  const std::size_t n = std::min(a.size(), b.size());
  const int c = collation.compare(reinterpret_cast<const std::uint8_t*>(a.data()),
                                  reinterpret_cast<const std::uint8_t*>(b.data()), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace dbase::mdx
