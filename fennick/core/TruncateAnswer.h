// TruncateAnswer.h - turn the typed truncation answer into a record count.
#pragma once

#include <cstdint>
#include <string>

namespace fennick {

// The number at the start of answer, read forgivingly: blanks, tabs and line
// feeds are skipped wherever they stand, reading stops at the first character
// that cannot continue the number, no number gives 0. Not rounded.
double leadingNumber(const std::string& answer);

// The truncation count for an answer: the number rounded to the nearest whole
// number (a half to the even neighbour); anything below 1 gives 0.
int32_t truncateCountFromAnswer(const std::string& answer);

}  // namespace fennick
