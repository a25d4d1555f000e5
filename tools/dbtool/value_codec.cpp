/*
 * Translates between the fixed-width bytes of a table field and the Value that rows carry. On
 * output the bytes are first checked against the field's type, and those that fail are passed on
 * as text with garbage set. On input, inputBytes picks a converter by field type; bytes is filled
 * only on success, otherwise error is set. Table text is Windows-1252 and Value text is UTF-8, so
 * character data is converted both ways.
 */
#include "value_codec.h"

#include <algorithm>
#include <cctype>

#include "cp1252.h"
#include "table/dbf_header.h"
#include "table/field_value.h"

namespace dbtool {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// True for an empty string too, so callers check for emptiness or length themselves.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A stored number (appended to out) as JSON writes numbers: no '+', no leading zeros ("00007",
// "0001.5" are stored by some writers), a digit before the point.
void appendJsonNumber(std::string& out, std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (s[0] == '-') out += '-';
    s.remove_prefix(1);
  }
  while (s.size() > 1 && s[0] == '0' && s[1] != '.') s.remove_prefix(1);
  if (!s.empty() && s[0] == '.') out += '0';
  out += s;
  // A point left at the end goes: "12." gives 12, and "." gives 0.
  if (!out.empty() && out.back() == '.') out.pop_back();
}

// Lays the number out right-aligned with exactly f.decimals places, working on the text so that
// nothing is rounded. With length 7 and 2 decimals, "-007.5" splits into sign, whole 7 and
// fraction 50, and is stored as "-7.50" after two blanks. Exponents are refused.
bool numberBytes(const dbase::FieldDesc& f, std::string_view text, std::string& bytes, std::string& error) {
  text = trimBlanks(text);
  if (text.empty()) {
    bytes.assign(f.length, ' ');
    return true;
  }
  std::string sign;
  if (text[0] == '-' || text[0] == '+') {
    if (text[0] == '-') sign = "-";
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  std::string whole(text.substr(0, point));
  std::string fraction(point == std::string_view::npos ? std::string_view() : text.substr(point + 1));
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction)) {
    error = "'" + std::string(text) + "' is not a number";
    return false;
  }
  while (!fraction.empty() && fraction.back() == '0' && fraction.size() > f.decimals) fraction.pop_back();
  // Only surplus zeros were dropped above: with one decimal, 7.50 passes as 7.5 but 7.55 is
  // refused.
  if (fraction.size() > f.decimals) {
    error = "'" + std::string(text) + "' has more than " + std::to_string(f.decimals) + " decimals";
    return false;
  }
  // For all zeros the search gives npos; min turns that into erasing the whole string, and the
  // next line puts a single zero back.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  fraction.resize(f.decimals, '0');
  // Negative zero loses its sign, so "-0.00" is stored as 0.00.
  if (sign == "-" && whole == "0" && fraction.find_first_not_of('0') == std::string::npos) sign.clear();
  const std::string digits = sign + whole + (f.decimals ? "." + fraction : "");
  // The sign and the point count towards the width.
  if (digits.size() > f.length) {
    error = "'" + std::string(text) + "' does not fit in " + std::to_string(f.length) + " characters";
    return false;
  }
  bytes = std::string(f.length - digits.size(), ' ') + digits;
  return true;
}

bool dateBytes(std::string_view text, std::string& bytes, std::string& error) {
  text = trimBlanks(text);
  if (text.empty()) {
    bytes.assign(8, ' ');
    return true;
  }
  // 2024-03-05 is squeezed to 20240305; other forms go on unchanged to the checks below.
  std::string digits(text);
  if (digits.size() == 10 && digits[4] == '-' && digits[7] == '-')
    digits = digits.substr(0, 4) + digits.substr(5, 2) + digits.substr(8, 2);
  // The validity check needs a field description, so a plain 8-byte date field serves here. Input
  // thus meets the same check as stored bytes do on output.
  dbase::FieldDesc d{"D", 'D', 8, 0, 0};
  if (dbase::isBlankDate(digits)) {  // zeros are no date: stored as the blank date
    bytes.assign(8, ' ');
    return true;
  }
  if (digits.size() != 8 || !allDigits(digits) || !dbase::storedValueValid(d, digits)) {
    error = "'" + std::string(text) + "' is not a date (YYYYMMDD or YYYY-MM-DD)";
    return false;
  }
  bytes = digits;
  return true;
}

// The accepted spellings end as one byte: T, F, ? or a blank. Input Y is stored as T and so reads
// back as true.
bool logicalBytes(const Value& in, std::string& bytes, std::string& error) {
  std::string t(trimBlanks(in.text));
  std::transform(t.begin(), t.end(), t.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (in.kind == Value::Kind::null || t.empty() || t == "?")
    bytes = t == "?" ? "?" : " ";
  else if (t == "t" || t == "y" || t == "true")
    bytes = "T";
  else if (t == "f" || t == "n" || t == "false")
    bytes = "F";
  else {
    error = "'" + in.text + "' is not a logical (T, F, Y, N, ? or empty)";
    return false;
  }
  return true;
}

}  // namespace

void outputValueInto(const dbase::FieldDesc& f, std::string_view stored, Value& v, bool& garbage) {
  garbage = !dbase::storedValueValid(f, stored);
  v.kind = Value::Kind::text;
  // Null values go back with this empty text.
  v.text.clear();
  if (garbage) {
    appendCp1252AsUtf8(v.text, stored);
    return;
  }
  const std::string_view trimmed = trimBlanks(stored);
  switch (f.type) {
    case 'N':
    case 'F':
      if (trimmed.empty()) {
        v.kind = Value::Kind::null;
      } else {
        v.kind = Value::Kind::number;
        appendJsonNumber(v.text, trimmed);
      }
      return;
    case 'D':
      if (dbase::isBlankDate(stored))
        v.kind = Value::Kind::null;
      else
        v.text.assign(stored);
      return;
    case 'L': {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(stored[0])));
      if (c == 'T' || c == 'Y' || c == 'F' || c == 'N') {
        v.kind = Value::Kind::boolean;
        v.text.assign(c == 'T' || c == 'Y' ? "true" : "false");
      } else {
        v.kind = Value::Kind::null;
      }
      return;
    }
    default: {
      // Only trailing blanks are padding; leading ones belong to the text and stay.
      std::string_view s = stored;
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      appendCp1252AsUtf8(v.text, s);
      return;
    }
  }
}

Value outputValue(const dbase::FieldDesc& f, std::string_view stored, bool& garbage) {
  Value v;
  outputValueInto(f, stored, v, garbage);
  return v;
}

bool inputBytes(const dbase::FieldDesc& f, const Value& in, std::string& bytes, std::string& error) {
  switch (f.type) {
    case 'N':
    case 'F':
      if (in.kind == Value::Kind::boolean) {
        error = "a logical value for a number field";
        return false;
      }
      // A null read from JSON has empty text and so is stored as blanks.
      return numberBytes(f, in.text, bytes, error);
    case 'D':
      return dateBytes(in.text, bytes, error);
    case 'L':
      return logicalBytes(in, bytes, error);
    default:
      break;
  }
  auto text = utf8ToCp1252(in.text);
  if (!text) {
    error = "text with characters that Windows-1252 cannot store";
    return false;
  }
  // Memo text is neither measured against the field width nor padded.
  if (dbase::isMemoField(f)) {
    bytes.swap(*text);
    return true;
  }
  // Measured after the conversion, in code page bytes: é takes two bytes in UTF-8 but counts as
  // one here.
  if (text->size() > f.length) {
    error = "text longer than " + std::to_string(f.length) + " characters";
    return false;
  }
  bytes.swap(*text);
  bytes.resize(f.length, ' ');
  return true;
}

}  // namespace dbtool
