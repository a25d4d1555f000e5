// create and append: a new table from a field list; records from CSV or JSON lines.
#include <fstream>
#include <sstream>

#include "commands.h"
#include "index_commands.h"
#include "field_spec.h"
#include "table/field_value.h"
#include "open_table.h"
#include "text_rows.h"
#include "value_codec.h"

namespace dbtool {
namespace {

// A record read from the input, checked against the table, not yet stored.
struct PendingRecord {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, std::string>> memos;  // field index, Windows-1252 text
};

bool truthy(const Value& v) {
  if (v.kind == Value::Kind::boolean) return v.text == "true";
  return !v.text.empty() && v.text != "false" && v.text != "0" && v.text != " ";
}

bool toRecord(dbase::Table& t, const Row& row, PendingRecord& out, std::string& error) {
  out.bytes = t.blankRecord();
  out.memos.clear();
  for (const auto& [name, value] : row.values) {
    if (name == "_recno") continue;
    if (name == "_deleted") {
      out.bytes[0] = truthy(value) ? '*' : ' ';
      continue;
    }
    const int index = t.fieldIndex(name);
    if (index < 0) {
      error = "no field named '" + name + "'";
      return false;
    }
    const dbase::FieldDesc& f = t.fields()[size_t(index)];
    std::string bytes;
    if (!inputBytes(f, value, bytes, error)) {
      error = "field " + f.name + ": " + error;
      return false;
    }
    if (dbase::isMemoField(f))
      out.memos.emplace_back(size_t(index), bytes);
    else
      dbase::storeText(out.bytes, f, bytes);
  }
  return true;
}

bool readRows(std::istream& in, const std::string& format, std::vector<Row>& rows, std::string& error) {
  if (format == "json") {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      Row row;
      if (!parseJsonLine(line, row, error)) {
        error = "line " + std::to_string(number) + ": " + error;
        return false;
      }
      rows.push_back(std::move(row));
    }
    return true;
  }
  std::vector<std::vector<std::string>> records;
  if (!readCsv(in, records, error)) return false;
  if (records.empty()) return true;
  const auto& names = records[0];
  for (size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() != names.size()) {
      error = "record " + std::to_string(r) + " has " + std::to_string(records[r].size()) + " cells, the header " +
              std::to_string(names.size());
      return false;
    }
    Row row;
    for (size_t c = 0; c < names.size(); ++c) row.values.push_back({names[c], {Value::Kind::text, records[r][c]}});
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace

int runCreate(const std::string& path, const std::string& spec, bool overwrite, Io io) {
  std::vector<dbase::FieldDesc> fields;
  std::string error;
  if (!parseFieldSpec(spec, fields, error)) {
    io.err << "dbtool: " << error << "\n";
    return kExitBadInput;
  }
  std::unique_ptr<dbase::Table> t;
  const dbase::Status s = dbase::Table::create(path, fields, overwrite, {}, t);
  if (s != dbase::Status::ok) {
    io.err << "dbtool: cannot create " << path << ": " << dbase::statusText(s)
           << (s == dbase::Status::badLayout ? " (names up to 10 letters, digits or _; widths C 1-254, N/F 1-20, "
                                               "record up to 4000 bytes)"
                                             : "")
           << "\n";
    return kExitBadInput;
  }
  io.out << "created " << path << " with " << fields.size() << " fields\n";
  return kExitOk;
}

int runAppend(const std::string& path, const std::string& format, const std::string& input, Io io) {
  std::ifstream file;
  if (input != "-") {
    file.open(input, std::ios::binary);
    if (!file) {
      io.err << "dbtool: cannot read " << input << "\n";
      return kExitBadInput;
    }
  }
  std::istream& in = input == "-" ? io.in : file;
  std::vector<Row> rows;
  std::string error;
  if (!readRows(in, format, rows, error)) {
    io.err << "dbtool: " << input << ": " << error << "\n";
    return kExitBadInput;
  }
  auto t = openTable(path, true, io.err);
  if (!t) return kExitBadInput;
  std::unique_ptr<dbase::ProductionIndex> productionIndex;  // keeps the tags right while appending
  if (!followProductionIndex(*t, productionIndex, io.err)) return kExitProblems;
  // Everything is checked before the first record is stored: bad input adds nothing.
  std::vector<PendingRecord> records(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!toRecord(*t, rows[i], records[i], error)) {
      io.err << "dbtool: " << input << ": record " << i + 1 << ": " << error << "\n";
      return kExitBadInput;
    }
  }
  if (const dbase::Status s = t->checkWritable(); s != dbase::Status::ok) {
    io.err << "dbtool: " << path << ": nothing appended: " << dbase::statusText(s) << "\n";
    return kExitProblems;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    PendingRecord& r = records[i];
    dbase::Status s = dbase::Status::ok;
    for (const auto& [index, text] : r.memos) {
      uint32_t block = 0;
      s = t->writeMemo(text, block);
      if (s != dbase::Status::ok) break;
      dbase::storeText(r.bytes, t->fields()[index], dbase::formatMemoPointer(block));
    }
    uint32_t recNo = 0;
    if (s == dbase::Status::ok) s = t->appendRecord(r.bytes, recNo);
    if (s != dbase::Status::ok) {
      io.err << "dbtool: " << path << ": record " << i + 1 << " not appended: " << dbase::statusText(s) << " (" << i
             << " appended)\n";
      return kExitProblems;
    }
  }
  io.out << "appended " << records.size() << (records.size() == 1 ? " record" : " records") << " to " << path << "\n";
  return kExitOk;
}

}  // namespace dbtool
