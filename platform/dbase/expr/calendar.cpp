// calendar.cpp - proleptic Gregorian calendar on Julian day numbers.
#include "calendar.h"

#include <cmath>
#include <ctime>

namespace dbase::expr::calendar {
namespace {

// Julian day number of 1970-01-01; the civil conversions count days from it.
constexpr int32_t kUnixEpochDay = 2440588;

bool isLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; fromCivil tests it before calling.
int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01. Years are counted from March so that the leap day
// falls at the end of a counted year; eras are the 400-year Gregorian cycles.
int32_t daysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so 399 is taken off a negative year first to make it round
  // down to its era.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int monthFromMarch = month > 2 ? month - 3 : month + 9;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 for
  // March to June.
  const int dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the counted year is 1969: era 4, year 369, day of year 306, day of era 135080.
  // 4 * 146097 + 135080 is 719468, so the result is 0.
  return era * 146097 + dayOfEra - 719468;
}

Civil civilFromDays(int32_t days) {
  const int32_t z = days + 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t dayOfEra = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. The last day of an era, 146096,
  // becomes 145999 and gives year 399 instead of 400.
  const int32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Reverses the month formula of daysFromCivil: day 30 gives 152 / 153 = 0, still March, and day
  // 31 gives 157 / 153 = 1, April.
  const int32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  Civil c;
  c.day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  c.month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  c.year = yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

void putTwo(int value, char* out) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

int32_t fromCivil(int year, int month, int day) {
  // The month is tested before daysInMonth is called, which would otherwise read outside its
  // table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return kBlank;
  }
  return daysFromCivil(year, month, day) + kUnixEpochDay;
}

Civil toCivil(int32_t julian) {
  // The empty Civil has year 0, which no real date has; the format functions test for it.
  if (julian < kFirstDay || julian > kLastDay) return {};
  return civilFromDays(julian - kUnixEpochDay);
}

int32_t addDays(int32_t julian, double days) {
  if (julian == kBlank || !std::isfinite(days)) return kBlank;
  // The fraction is dropped toward zero, so -1.9 goes back one day. The sum stays a double until
  // the range test, because converting a double too large for int32_t is undefined.
  const double result = static_cast<double>(julian) + std::trunc(days);
  if (result < kFirstDay || result > kLastDay) return kBlank;
  return static_cast<int32_t>(result);
}

int32_t parseStored(std::string_view text) {
  // Only the first 8 characters are read; longer text is accepted and its rest ignored.
  if (text.size() < 8) return kBlank;
  int parts[8];
  for (int i = 0; i < 8; ++i) {
    if (!isDigit(text[i])) return kBlank;
    parts[i] = text[i] - '0';
  }
  const int year = parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3];
  return fromCivil(year, parts[4] * 10 + parts[5], parts[6] * 10 + parts[7]);
}

// No terminating NUL is written.
void formatStored(int32_t julian, char* out) {
  const Civil c = toCivil(julian);
  if (c.year == 0) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return;
  }
  putTwo(c.year / 100, out);
  putTwo(c.year % 100, out + 2);
  putTwo(c.month, out + 4);
  putTwo(c.day, out + 6);
}

void formatAmerican(int32_t julian, char* out) {
  const Civil c = toCivil(julian);
  out[2] = out[5] = '/';
  if (c.year == 0) {
    out[0] = out[1] = out[3] = out[4] = out[6] = out[7] = ' ';
    return;
  }
  putTwo(c.month, out);
  putTwo(c.day, out + 3);
  putTwo(c.year % 100, out + 6);
}

int32_t parseAmerican(std::string_view text) {
  int values[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int part = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size() && part < 3; ++i) {
    const char c = text[i];
    if (isDigit(c)) {
      if (++digits[part] > 4) return kBlank;
      values[part] = values[part] * 10 + (c - '0');
    } else if (c == ' ' && digits[part] == 0) {
      continue;  // "  /  /  " and " 1/ 2/99" both occur
    } else if (digits[part] > 0) {
      // Any character but a digit closes a part that has digits, so 1-2-2024 reads like 1/2/2024.
      // After the third part the loop ends and the rest is ignored.
      ++part;
    } else {
      return kBlank;
    }
  }
  if (part < 2 || (part == 2 && digits[2] == 0)) return kBlank;
  // The number of digits decides, not the value: 99 is 1999, but 0099 is the year 99.
  const int year = digits[2] <= 2 ? 1900 + values[2] : values[2];
  return fromCivil(year, values[0], values[1]);
}

int32_t today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return kBlank;
  return fromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace dbase::expr::calendar
