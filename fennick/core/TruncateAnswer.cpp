/*
 * Copies the characters that can form a number into a string, lets strtod convert it, then rounds
 * and limits the result to what int32_t holds.
 */
#include "TruncateAnswer.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace fennick {

double leadingNumber(const std::string& answer) {
  std::string number;
  bool digits = false, point = false, exponent = false, exponentDigits = false;
  for (char c : answer) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    const bool atStart = number.empty();
    const bool afterExponent = !number.empty() && (number.back() == 'e');
    if ((c == '+' || c == '-') && (atStart || afterExponent)) {
      number.push_back(c);
    } else if (c >= '0' && c <= '9') {
      number.push_back(c);
      (exponent ? exponentDigits : digits) = true;
    } else if (c == '.' && !point && !exponent) {
      number.push_back(c);
      point = true;
    } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D') && digits && !exponent) {
      // Every exponent letter is stored as 'e', because strtod does not read 'd' and the checks on
      // number.back() look for 'e' alone.
      number.push_back('e');
      exponent = true;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  // An exponent without digits is cut off again, sign included: "3e+" becomes "3".
  if (exponent && !exponentDigits) {
    while (!number.empty() && number.back() != 'e') number.pop_back();
    number.pop_back();
  }
  return std::strtod(number.c_str(), nullptr);
}

int32_t truncateCountFromAnswer(const std::string& answer) {
  const double rounded = std::nearbyint(leadingNumber(answer));
  if (!(rounded >= 1.0)) return 0;
  // Limiting comes before the cast, because converting an out-of-range double to int32_t is
  // undefined.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

}  // namespace fennick
