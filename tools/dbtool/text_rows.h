// text_rows.h - rows of named texts as CSV and as JSON lines (one flat object per line).
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbtool {

// One value of a row. Kind says how JSON writes it (CSV writes every value as text).
struct Value {
  enum class Kind { text, number, boolean, null };
  Kind kind = Kind::text;
  std::string text;  // UTF-8; for booleans "true"/"false"
};

struct Row {
  std::vector<std::pair<std::string, Value>> values;
};

// CSV (RFC 4180 quoting, CRLF or LF line ends). The first record names the columns.
void writeCsvRecord(std::ostream& out, const std::vector<std::string>& cells);
// Reads all records; false and a message (with the line number) on a malformed input.
bool readCsv(std::istream& in, std::vector<std::vector<std::string>>& records, std::string& error);

void writeJsonLine(std::ostream& out, const Row& row);
// Parses one line holding a flat JSON object of strings, numbers, booleans and nulls.
bool parseJsonLine(std::string_view line, Row& row, std::string& error);

}  // namespace dbtool
