// sample_table.h - a small table with every stored type and a memo, for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "table/field_value.h"
#include "table/table.h"

namespace dbase::testing {

inline std::vector<FieldDesc> sampleFields() {
  return {{"NAME", 'C', 10, 0, 0},
          {"AGE", 'N', 3, 0, 0},
          {"JOINED", 'D', 8, 0, 0},
          {"ACTIVE", 'L', 1, 0, 0},
          {"NOTES", 'M', 10, 0, 0}};
}

inline TableOptions fixedDateOptions() {
  TableOptions o;
  o.today = [] { return CivilDate{2024, 3, 15}; };
  o.lockWait.maxMilliseconds = 2000;
  return o;
}

// Builds a record from field texts (memo fields get the memo stored).
inline std::vector<uint8_t> makeRecord(Table& t, const std::vector<std::string>& values) {
  std::vector<uint8_t> r = t.blankRecord();
  for (size_t i = 0; i < values.size() && i < t.fields().size(); ++i) {
    const FieldDesc& f = t.fields()[i];
    if (isMemoField(f)) {
      uint32_t block = 0;
      t.writeMemo(values[i], block);
      storeText(r, f, formatMemoPointer(block));
    } else {
      storeText(r, f, values[i]);
    }
  }
  return r;
}

// Creates path with the sample fields and the given rows.
inline std::unique_ptr<Table> makeSample(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  std::unique_ptr<Table> t;
  if (Table::create(path, sampleFields(), true, fixedDateOptions(), t) != Status::ok) return nullptr;
  for (const auto& row : rows) {
    uint32_t recNo = 0;
    if (t->appendRecord(makeRecord(*t, row), recNo) != Status::ok) return nullptr;
  }
  return t;
}

inline const std::vector<std::vector<std::string>>& sampleRows() {
  static const std::vector<std::vector<std::string>> rows = {
      {"Ann", " 34", "20200131", "T", "First memo"},
      {"Bob", "  7", "        ", "F", ""},
      {"C\xE9", "120", "19991231", "?", std::string(1500, 'x') + "end"},
  };
  return rows;
}

}  // namespace dbase::testing
