// calendar.h - Julian day numbers and the date texts of dBASE (DTOS, DTOC, CTOD).
#pragma once

#include <cstdint>
#include <string_view>

namespace dbase::expr::calendar {

// Dates are Julian day numbers; 0 is the blank date. Only years 1..9999 exist.
constexpr int32_t kBlank = 0;
constexpr int32_t kFirstDay = 1721426;  // 0001-01-01
constexpr int32_t kLastDay = 5373484;   // 9999-12-31

struct Civil {
  int year = 0;
  int month = 0;
  int day = 0;
};

int32_t fromCivil(int year, int month, int day);  // 0 when no such date
Civil toCivil(int32_t julian);                    // {0,0,0} for blank or out of range

// Date arithmetic: blank stays blank, and a day outside years 1..9999 becomes blank.
int32_t addDays(int32_t julian, double days);

// "YYYYMMDD" as stored in a D field; blanks or anything invalid give 0.
int32_t parseStored(std::string_view text);
// Writes 8 bytes: "YYYYMMDD", or 8 blanks for a blank date.
void formatStored(int32_t julian, char* out);
// Writes 8 bytes "MM/DD/YY", or "  /  /  " for a blank date.
void formatAmerican(int32_t julian, char* out);
// "MM/DD/YY" or "MM/DD/YYYY"; two-digit years fall in the 1900s. Invalid gives 0.
int32_t parseAmerican(std::string_view text);

// Today's local date.
int32_t today();

}  // namespace dbase::expr::calendar
