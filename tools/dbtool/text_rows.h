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

// Reads CSV one record at a time, so that an input of any size takes the
// same memory. Blank lines are skipped.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in), buffer_(kBufferBytes) {}
  // The next record into cells (its strings reused); false at the end of
  // the input, or on a malformed input with error() set.
  bool next(std::vector<std::string>& cells);
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;
  // The next byte, or -1 at the end.
  int get() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  bool fill();

  std::istream& in_;
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
  int line_ = 1;
  std::string error_;
};

void writeJsonLine(std::ostream& out, const Row& row);
// The pieces of both, appended to a buffer (a caller writing many rows
// fills one buffer and writes it out in large pieces): one CSV cell, quoted
// when it must be; one JSON member "name":value.
void appendCsvCell(std::string& out, std::string_view cell);
void appendJsonMember(std::string& out, std::string_view name, const Value& v);
// Parses one line holding a flat JSON object of strings, numbers, booleans and nulls.
bool parseJsonLine(std::string_view line, Row& row, std::string& error);

}  // namespace dbtool
