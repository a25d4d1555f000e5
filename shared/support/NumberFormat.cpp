// Fixed-width number display for list columns and printed forms.
#include "support/Support.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

// Formats number text to a fixed width by working on the digits as characters, so no binary
// floating point takes part. fmtNumber trims the input, then either aligns it as it stands or, for
// a picture with a point, fixes the number of decimals. To round, it has addUnit add one unit at
// the last kept decimal and then cuts off the rest. addUnit relies on isPlainDecimal having passed
// the text, and the two digit routines rely on operands of equal length.
std::string trimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// One pass from left to right that does not scan its own output again: with ".." to "." the text
// "1...5" becomes "1..5". An empty from would keep the search at the same spot.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
    result.append(text, at, hit - at).append(to);
  return result.append(text, at);
}

// Keeps the rightmost `width` characters, or pads on the left to `width`.
std::string rightAlign(const std::string& text, std::size_t width, char fill) {
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), fill) + text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "-"? digits* ("." digits*)? with at least one digit.
bool isPlainDecimal(const std::string& text) {
  // A minus counts only as the first character. "5." and ".5" pass, "-" and "." do not.
  std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// Magnitudes as digit strings of equal length (no sign, no point).
std::string addDigits(const std::string& a, const std::string& b) {
  std::string sum(a.size(), '0');
  int carry = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    int d = (a[i] - '0') + (b[i] - '0') + carry;
    sum[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  // A last carry makes the result one digit longer. The leading "0" that addUnit puts in front
  // keeps this from happening there.
  return carry ? "1" + sum : sum;
}

// larger must not be below smaller, because a borrow left after the first digit is dropped.
std::string subtractDigits(const std::string& larger, const std::string& smaller) {
  std::string diff(larger.size(), '0');
  int borrow = 0;
  for (std::size_t i = larger.size(); i-- > 0;) {
    int d = (larger[i] - '0') - (smaller[i] - '0') - borrow;
    borrow = d < 0;
    diff[i] = static_cast<char>('0' + (d + 10) % 10);
  }
  return diff;
}

// value + 10^-decimals, exactly, written back as plain decimal text with a point.
std::string addUnit(const std::string& value, std::size_t decimals) {
  bool negative = value[0] == '-';
  std::string magnitude = negative ? value.substr(1) : value;
  std::size_t point = magnitude.find('.');
  std::string whole = point == std::string::npos ? magnitude : magnitude.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : magnitude.substr(point + 1);
  // Both numbers are brought to the longer scale, so no digit of the value is lost.
  std::size_t scale = std::max(fraction.size(), decimals);
  fraction.resize(scale, '0');
  std::string digits = "0" + whole + fraction;
  std::string unit(digits.size(), '0');
  // For "2.345" and 2 decimals, digits is "02345" and unit "00010", giving "02355", that is 2.355.
  unit[digits.size() - 1 - (scale - decimals)] = '1';

  std::string result;
  if (!negative) {
    result = addDigits(digits, unit);
  } else if (digits >= unit) {
    // Strings of digits of equal length compare as text just as their numbers do.
    result = subtractDigits(digits, unit);
  } else {
    result = subtractDigits(unit, digits);
    // The unit outweighs the value and the sign turns: -0.006 plus 0.01 is 0.004.
    negative = false;
  }
  std::string intPart = result.substr(0, result.size() - scale);
  std::size_t firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  // Keeps a zero result from being shown with a minus.
  bool zero = intPart == "0" && result.substr(result.size() - scale).find_first_not_of('0') == std::string::npos;
  return (negative && !zero ? "-" : "") + intPart + "." + result.substr(result.size() - scale);
}

}  // namespace

std::string fmtNumber(std::string_view number, std::string_view picture) {
  std::string text = trimBlanks(number);
  if (text.empty()) text = "0";
  text = replaceAll(text, "..", ".");

  std::size_t width = picture.size();
  std::size_t picturePoint = picture.find('.');
  if (picturePoint == std::string_view::npos) {
    bool zeroFill = !picture.empty() && picture.find_first_not_of('0') == std::string_view::npos;
    return rightAlign(text, width, zeroFill ? '0' : ' ');
  }

  // A picture that ends in its point still gets one decimal: "5" in "##." gives "5.0".
  std::size_t decimals = std::max<std::size_t>(picture.size() - picturePoint - 1, 1);
  std::size_t point = text.find('.');
  if (point != std::string::npos) {
    std::size_t deciding = point + decimals + 1;
    // The first digit to be cut decides, index 4 in "2.345" with 2 decimals. A text that ends
    // earlier counts as 0 there.
    char digit = deciding < text.size() ? text[deciding] : '0';
    // Rounding needs a value; a text that is no number is shown as it stands.
    if (digit >= '5' && isPlainDecimal(text)) {
      text = addUnit(text, decimals);
      // A carry can lengthen the whole part, as when 9.99 becomes 10.09, so the point is looked up
      // again.
      point = text.find('.');
    }
  }

  std::string intPart = text.substr(0, point);
  std::size_t firstNonBlank = intPart.find_first_not_of(' ');
  intPart = firstNonBlank == std::string::npos ? "" : intPart.substr(firstNonBlank);
  if (intPart.empty()) intPart = "0";
  // With two decimals, ".5" is shown as "0.50" and "-.5" as "-0.50".
  if (intPart == "-") intPart = "-0";
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1, decimals);
  fraction.resize(decimals, '0');
  // A result that is too long loses its leading characters: "12345" in "###.##" gives "345.00".
  return rightAlign(intPart + "." + fraction, width, ' ');
}
