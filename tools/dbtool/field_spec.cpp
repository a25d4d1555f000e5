/*
 * Reads a field list such as "NAME C(20); AGE N(3,0)" into field descriptions. The text is cut at
 * semicolons, and each piece is split into a name, a type letter and an optional width with
 * decimals. The first piece that cannot be read ends the work with a message in error. Only the
 * form is checked: any letter passes as a type.
 */
#include "field_spec.h"

#include <cctype>
#include <charconv>

namespace dbtool {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The range is that of the uint8_t members the numbers end up in. The test of end refuses trailing
// text such as "7x", and empty text fails in from_chars.
bool parseNumber(std::string_view s, int& value) {
  s = trim(s);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value >= 0 && value <= 255;
}

bool parseOne(std::string_view item, dbase::FieldDesc& f, std::string& error) {
  const size_t space = item.find_first_of(" \t");
  if (space == std::string_view::npos) {
    error = "field '" + std::string(item) + "' has no type";
    return false;
  }
  f.name = std::string(item.substr(0, space));
  std::string_view type = trim(item.substr(space));
  if (type.empty() || !std::isalpha(static_cast<unsigned char>(type[0]))) {
    error = "field '" + f.name + "' has no type";
    return false;
  }
  f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  type.remove_prefix(1);
  type = trim(type);
  // -1 means that no width was given, which keeps it apart from a written 0.
  int width = -1, decimals = 0;
  if (!type.empty()) {
    if (type.front() != '(' || type.back() != ')') {
      error = "field '" + f.name + "': expected a width like (10) or (7,2)";
      return false;
    }
    // The first and last characters were found to be different brackets, so there are at least two
    // and the subtraction cannot wrap.
    type = type.substr(1, type.size() - 2);
    const size_t comma = type.find(',');
    if (!parseNumber(type.substr(0, comma), width) ||
        (comma != std::string_view::npos && !parseNumber(type.substr(comma + 1), decimals))) {
      error = "field '" + f.name + "': bad width or decimals";
      return false;
    }
  }
  // Defaults fill in only a missing width; a written one is kept, even for D or L.
  switch (f.type) {
    case 'D':
      if (width < 0) width = 8;
      break;
    case 'L':
      if (width < 0) width = 1;
      break;
    case 'M':
    case 'B':
    case 'G':
      if (width < 0) width = 10;
      break;
    default:
      break;
  }
  // Catches both "C" with no width, still -1, and "C(0)".
  if (width <= 0) {
    error = "field '" + f.name + "' needs a width";
    return false;
  }
  f.length = static_cast<uint8_t>(width);
  f.decimals = static_cast<uint8_t>(decimals);
  return true;
}

}  // namespace

// After a false return, fields may still hold the pieces read before the bad one, so use it only
// on true.
bool parseFieldSpec(std::string_view spec, std::vector<dbase::FieldDesc>& fields, std::string& error) {
  fields.clear();
  while (!spec.empty()) {
    const size_t semicolon = spec.find(';');
    const std::string_view item = trim(spec.substr(0, semicolon));
    // The last piece needs its own case: npos + 1 wraps to 0, and the loop would read the same
    // text forever.
    spec = semicolon == std::string_view::npos ? std::string_view() : spec.substr(semicolon + 1);
    // Empty pieces are skipped, so a semicolon at the end does no harm.
    if (item.empty()) continue;
    dbase::FieldDesc f;
    if (!parseOne(item, f, error)) return false;
    fields.push_back(std::move(f));
  }
  if (fields.empty()) {
    error = "no fields given";
    return false;
  }
  return true;
}

}  // namespace dbtool
