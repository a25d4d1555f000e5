/*
 * Reads and writes the bytes of single fields inside a record buffer and tells garbage from
 * values. fieldBytes and storeText find a field by its offset and length and refuse one that would
 * run past the buffer. storedValueValid picks a check by the type letter; a memo field passes only
 * when parseMemoPointer can read its pointer. Nothing here keeps state.
 */
#include "table/field_value.h"

#include <algorithm>
#include <cstring>

#include "table/dbf_header.h"

namespace dbase {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Right-aligned number: blanks, optional sign, digits, optional point and digits.
bool validNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return true;
  if (s[i] == '-' || s[i] == '+') ++i;
  // A sign or point without a digit fails: "  -12.50", "5." and ".5" pass, "-" and "1 2" do not.
  bool digits = false;
  while (i < s.size() && isDigit(s[i])) {
    ++i;
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      ++i;
      digits = true;
    }
  }
  while (i < s.size() && s[i] == ' ') ++i;  // some writers left-align
  return digits && i == s.size();
}

bool validDate(std::string_view s) {
  if (isBlankDate(s)) return true;
  if (s.size() != 8 || !std::all_of(s.begin(), s.end(), isDigit)) return false;
  const int month = (s[4] - '0') * 10 + (s[5] - '0');
  const int day = (s[6] - '0') * 10 + (s[7] - '0');
  // The day is not matched to the month: 20230231 passes, 20231301 fails on month 13.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool isBlankDate(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '0'; });
}

std::string_view fieldBytes(std::span<const uint8_t> record, const FieldDesc& f) {
  if (size_t(f.offset) + f.length > record.size()) return {};
  return {reinterpret_cast<const char*>(record.data()) + f.offset, f.length};
}

void storeText(std::span<uint8_t> record, const FieldDesc& f, std::string_view text) {
  if (size_t(f.offset) + f.length > record.size()) return;
  const size_t n = std::min<size_t>(text.size(), f.length);
  if (n > 0) std::memcpy(record.data() + f.offset, text.data(), n);  // an empty view may have no data
  std::memset(record.data() + f.offset + n, ' ', f.length - n);
}

std::optional<uint32_t> parseMemoPointer(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  if (i == bytes.size()) return 0;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < bytes.size() && isDigit(bytes[i]); ++i, ++digits) {
    value = value * 10 + uint64_t(bytes[i] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow: 4294967295 passes, 4294967296
    // ends here.
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  // Some writers leave NULs or blanks after the digits.
  for (; i < bytes.size(); ++i)
    if (bytes[i] != ' ' && bytes[i] != '\0') return std::nullopt;
  // A field of NULs gets this far, since only blanks count as empty above.
  if (digits == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string formatMemoPointer(uint32_t block) {
  if (block == 0) return std::string(10, ' ');
  // A 32-bit number has at most ten digits, so the pad length cannot wrap below zero; block 123
  // gets seven blanks.
  std::string digits = std::to_string(block);
  return std::string(10 - digits.size(), ' ') + digits;
}

bool storedValueValid(const FieldDesc& f, std::string_view bytes) {
  switch (f.type) {
    case 'N':
    case 'F':
      return validNumber(bytes);
    case 'D':
      return validDate(bytes);
    case 'L':
      // strchr also finds the closing NUL of its list, so a NUL byte has to be ruled out
      // separately.
      return bytes.size() == 1 && std::strchr("TtYyFfNn? ", bytes[0]) != nullptr && bytes[0] != '\0';
    case 'M':
    case 'B':
    case 'G':
      return !isMemoField(f) || parseMemoPointer(bytes).has_value();
    default:
      return true;
  }
}

}  // namespace dbase
