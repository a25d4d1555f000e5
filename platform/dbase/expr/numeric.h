// numeric.h - numbers as dBASE reads and writes them in text.
#pragma once

#include <string_view>

namespace dbase::expr::numeric {

// Reads a number the way VAL() and N fields do: leading blanks, an optional
// sign, digits with at most one decimal point; stops at the first other
// character. Blank or unreadable text is 0.
double parse(std::string_view text);

// STR(value, length, decimals): right-aligned in exactly `length` bytes
// (1..255), rounded half away from zero on the decimal value. Decimals that do
// not fit are given up; an integer part that does not fit gives asterisks.
void formatFixed(double value, int length, int decimals, char* out);

// -1, 0 or 1. Values equal to about 12 significant digits compare equal, so
// that sums of decimal values compare as they would in decimal arithmetic.
int compare(double a, double b);

// Arithmetic results that are not finite (division by zero, overflow) become
// 0, so every value can still be written as a key.
inline double finite(double v) { return v - v == 0 ? v : 0.0; }

}  // namespace dbase::expr::numeric
