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

bool truthy(const Value& v) {
  if (v.kind == Value::Kind::boolean) return v.text == "true";
  return !v.text.empty() && v.text != "false" && v.text != "0" && v.text != " ";
}

// Where an input column goes: a field, the deletion mark, or nowhere (the
// record number a dump writes).
constexpr int kDeletionMark = -1;
constexpr int kIgnored = -2;

bool targetOf(const dbase::Table& t, const std::string& name, int& target, std::string& error) {
  if (name == "_recno") {
    target = kIgnored;
  } else if (name == "_deleted") {
    target = kDeletionMark;
  } else {
    target = t.fieldIndex(name);
    if (target < 0) {
      error = "no field named '" + name + "'";
      return false;
    }
  }
  return true;
}

// Makes records from input values and appends them with their memos. One
// object for the whole input: its buffers are reused from record to record.
class RecordMaker {
 public:
  explicit RecordMaker(dbase::Table& t) : t_(t), blank_(t.blankRecord()) {}

  void start() {
    bytes_ = blank_;
    memoCount_ = 0;
  }
  bool put(int target, const Value& value, std::string& error) {
    if (target == kIgnored) return true;
    if (target == kDeletionMark) {
      bytes_[0] = truthy(value) ? '*' : ' ';
      return true;
    }
    const dbase::FieldDesc& f = t_.fields()[size_t(target)];
    if (!inputBytes(f, value, text_, error)) {
      error = "field " + f.name + ": " + error;
      return false;
    }
    if (dbase::isMemoField(f)) {
      if (memoCount_ == memos_.size()) memos_.emplace_back();
      memos_[memoCount_].first = size_t(target);
      memos_[memoCount_].second.swap(text_);
      ++memoCount_;
    } else {
      dbase::storeText(bytes_, f, text_);
    }
    return true;
  }
  // Stores the memos, then the record that points to them.
  dbase::Status append() {
    for (size_t i = 0; i < memoCount_; ++i) {
      uint32_t block = 0;
      if (const dbase::Status s = t_.writeMemo(memos_[i].second, block); s != dbase::Status::ok) return s;
      dbase::storeText(bytes_, t_.fields()[memos_[i].first], dbase::formatMemoPointer(block));
    }
    uint32_t recNo = 0;
    return t_.appendRecord(bytes_, recNo);
  }

 private:
  dbase::Table& t_;
  const std::vector<uint8_t> blank_;
  std::vector<uint8_t> bytes_;
  std::string text_;
  std::vector<std::pair<size_t, std::string>> memos_;  // field index, Windows-1252 text
  size_t memoCount_ = 0;
};

// The input's rows, one at a time, made into records. False at the end, or
// on bad input with the message in error.
class RowReader {
 public:
  RowReader(std::istream& in, bool json, const dbase::Table& t) : in_(in), json_(json), csv_(in), t_(t) {}

  bool next(RecordMaker& maker, std::string& error) {
    maker.start();
    return json_ ? nextJson(maker, error) : nextCsv(maker, error);
  }
  // The number of the row just read (from 1).
  size_t number() const { return rows_; }

 private:
  bool nextCsv(RecordMaker& maker, std::string& error) {
    if (rows_ == 0 && targets_.empty()) {
      if (!csv_.next(cells_)) {
        error = csv_.error();
        return false;
      }
      targets_.resize(cells_.size());
      for (size_t c = 0; c < cells_.size(); ++c)
        if (!targetOf(t_, cells_[c], targets_[c], error)) return false;
    }
    if (!csv_.next(cells_)) {
      error = csv_.error();
      return false;
    }
    ++rows_;
    if (cells_.size() != targets_.size()) {
      error = "record " + std::to_string(rows_) + " has " + std::to_string(cells_.size()) + " cells, the header " +
              std::to_string(targets_.size());
      return false;
    }
    for (size_t c = 0; c < cells_.size(); ++c) {
      value_.text.swap(cells_[c]);
      const bool ok = maker.put(targets_[c], value_, error);
      value_.text.swap(cells_[c]);
      if (!ok) return recordError(error);
    }
    return true;
  }

  bool nextJson(RecordMaker& maker, std::string& error) {
    while (std::getline(in_, line_)) {
      ++lines_;
      if (line_.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (!parseJsonLine(line_, row_, error)) {
        error = "line " + std::to_string(lines_) + ": " + error;
        return false;
      }
      ++rows_;
      for (const auto& [name, value] : row_.values) {
        int target = 0;
        if (!targetOf(t_, name, target, error) || !maker.put(target, value, error)) return recordError(error);
      }
      return true;
    }
    return false;
  }

  bool recordError(std::string& error) {
    error = "record " + std::to_string(rows_) + ": " + error;
    return false;
  }

  std::istream& in_;
  bool json_;
  CsvReader csv_;
  const dbase::Table& t_;
  std::vector<std::string> cells_;
  std::vector<int> targets_;  // CSV: where each column goes
  Value value_;
  std::string line_;
  Row row_;
  size_t rows_ = 0, lines_ = 0;
};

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

// The whole input is one bulk append: the table is held alone (deny all)
// while the rows stream in, and either every record is appended, synced to
// the disk, or none is. Memory does not grow with the input.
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
  auto t = openTable(path, true, io.err, dbase::ShareMode::denyAll);
  if (!t) return kExitBadInput;
  std::unique_ptr<dbase::ProductionIndex> productionIndex;  // keeps the tags right while appending
  if (!followProductionIndex(*t, productionIndex, io.err)) return kExitProblems;
  const auto refused = [&](dbase::Status s) {
    io.err << "dbtool: " << path << ": nothing appended: " << dbase::statusText(s) << "\n";
    return kExitProblems;
  };
  if (const dbase::Status s = t->checkWritable(); s != dbase::Status::ok) return refused(s);
  const uint32_t before = t->recordCount();
  if (const dbase::Status s = t->beginBulkAppend(); s != dbase::Status::ok) return refused(s);
  RecordMaker maker(*t);
  RowReader rows(in, format == "json", *t);
  std::string error;
  size_t appended = 0;
  while (rows.next(maker, error)) {
    if (const dbase::Status s = maker.append(); s != dbase::Status::ok) {
      (void)t->abortBulkAppend();
      io.err << "dbtool: " << path << ": record " << rows.number() << " not appended: " << dbase::statusText(s)
             << "; nothing appended\n";
      return kExitProblems;
    }
    ++appended;
  }
  if (!error.empty()) {
    (void)t->abortBulkAppend();
    io.err << "dbtool: " << input << ": " << error << "; nothing appended\n";
    return kExitBadInput;
  }
  if (const dbase::Status s = t->commitBulkAppend(); s != dbase::Status::ok) {
    // A unique tag's keys are checked when the tags are built at the end:
    // the record it refused is named as if it had been refused on its own.
    const uint32_t repeated = productionIndex ? productionIndex->refusedRecord() : 0;
    if (s == dbase::Status::duplicateKey && repeated > before && t->recordCount() == before) {
      io.err << "dbtool: " << path << ": record " << repeated - before << " not appended: " << dbase::statusText(s)
             << " (" << productionIndex->lastError() << "); nothing appended\n";
      return kExitProblems;
    }
    if (t->recordCount() == before) return refused(s);
    io.err << "dbtool: " << path << ": the records are appended, but the index could not be marked complete: "
           << "the next writer rebuilds it (or run dbtool reindex)\n";
    return kExitProblems;
  }
  io.out << "appended " << appended << (appended == 1 ? " record" : " records") << " to " << path << "\n";
  return kExitOk;
}

}  // namespace dbtool
