/*
 * Gathers codes from a text stream or from one field of a dBASE table, giving both the same shape:
 * trimmed, non-empty strings in input order, duplicates kept. Text passes line by line through
 * firstField, table values record by record through trim. Only the table path reports failure, and
 * then it returns no partial list.
 */
#include "inputs.h"

#include "io/status.h"
#include "table/dbf_header.h"
#include "table/field_value.h"
#include "table/table.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace icdmap {
namespace {

std::string trim(std::string s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
  // base() of the reverse search points just past the last non-blank character, so only the tail
  // goes.
  s.erase(std::find_if_not(s.rbegin(), s.rend(), blank).base(), s.end());
  return s;
}

std::string firstField(const std::string& line) {
  std::string field = trim(line.substr(0, line.find_first_of(",;\t")));
  // The field is trimmed before this test, so the carriage return of a CRLF line can't hide the
  // closing quote. The second trim clears blanks inside the quotes: " 25000 " in quotes yields
  // 25000.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = trim(field.substr(1, field.size() - 2));
  return field;
}

// Every ICD-9-CM and ICD-10-CM code has a digit among its first two characters.
bool looksLikeHeader(const std::string& field) {
  return field.size() >= 2 && std::isalpha(static_cast<unsigned char>(field[0])) &&
         std::isalpha(static_cast<unsigned char>(field[1]));
}

}  // namespace

std::vector<std::string> codesFromText(std::istream& in) {
  std::vector<std::string> codes;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 mark
    std::string field = firstField(line);
    if (field.empty()) continue;
    // Blank lines leave first set, so a header may follow them. "code" is skipped, but "V10" is
    // kept for its digit in second place.
    if (first && looksLikeHeader(field)) {
      first = false;
      continue;
    }
    first = false;
    codes.push_back(std::move(field));
  }
  return codes;
}

std::optional<std::vector<std::string>> codesFromTable(const std::string& path, const std::string& field,
                                                       std::string& error) {
  dbase::TableOptions options;
  options.readOnly = true;
  std::unique_ptr<dbase::Table> table;
  if (const dbase::Status s = dbase::Table::open(path, options, table); s != dbase::Status::ok) {
    error = "cannot open " + path + ": " + dbase::statusText(s);
    return std::nullopt;
  }
  std::string wanted = field;
  // Only the wanted name is folded, so the match relies on upper-case names in the table.
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::toupper(c); });
  const auto& fields = table->fields();
  const auto f = std::find_if(fields.begin(), fields.end(), [&](const auto& d) { return d.name == wanted; });
  if (f == fields.end()) {
    error = path + " has no field " + field;
    return std::nullopt;
  }
  if (dbase::isMemoField(*f)) {
    error = "field " + field + " of " + path + " is a memo field";
    return std::nullopt;
  }
  std::vector<std::string> codes;
  std::vector<uint8_t> record;
  const uint32_t count = table->recordCount();
  for (uint32_t n = 1; n <= count; ++n) {
    if (const dbase::Status s = table->readRecord(n, record); s != dbase::Status::ok) {
      error = path + ": record " + std::to_string(n) + ": " + dbase::statusText(s);
      return std::nullopt;
    }
    // Byte 0 is the deletion mark; the empty test must come before reading it.
    if (record.empty() || record[0] == '*') continue;
    std::string value = trim(std::string(dbase::fieldBytes(record, *f)));
    if (!value.empty()) codes.push_back(std::move(value));
  }
  return codes;
}

}  // namespace icdmap
