/*
 * Builds the two tables with CodeBase from rows held in memory. Both writers follow the same path:
 * create the file, then for each row start an append, blank the record, assign the fields and
 * append, and close at the end. The first call that fails ends the writing through fail, which
 * leaves the rows already appended in the file.
 */
#include "tables.h"


namespace mendrel::cms {

// The writer addresses these fields by position, counted from 1, so a change of order here must be
// matched in writeMappingTable.
const FIELD4INFO kMappingFields[] = {
    {"ICD9", 'C', 6, 0},
    {"ICD10", 'C', 8, 0},
    {"DESCRIPT", 'C', static_cast<unsigned>(kDescWidth), 0},
    {"REGION", 'N', 2, 0},
    {nullptr, 0, 0, 0},
};

// A deleted diagnosis must drop out of the lookup and the list at once,
// so every tag carries the same filter.
const TAG4INFO kMappingTags[] = {
    {"ICD9_TAG", "ICD9", ".NOT.DELETED()", 0, 0},
    {"ICD10_TAG", "ICD10", ".NOT.DELETED()", 0, 0},
    {"DESC_TAG", "DESCRIPT", ".NOT.DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

const FIELD4INFO kRegionFields[] = {
    {"NAME", 'C', 40, 0},
    {nullptr, 0, 0, 0},
};

namespace {

void assign(DATA4 table, int field, std::string_view text) {
  f4assignNVB(d4fieldJ(table, field), text.data(), static_cast<int>(text.size()));
}

// Returns false so that callers can report and leave in one statement. The engine's code is read
// before the table is closed, so the close cannot change what is reported. Pass a null table when
// none is open or it has already been closed.
bool fail(CODE4 engine, DATA4 table, std::string* error, const std::string& what) {
  if (error != nullptr) {
    const int code = code4errorCode(engine, 0);
    *error = what + " (engine error " + std::to_string(code) + ": " + error4text(engine, code) + ")";
  }
  if (table != nullptr) d4close(table);
  return false;
}

DATA4 create(CODE4 engine, std::string_view path, const FIELD4INFO* fields, const TAG4INFO* tags) {
  code4safety(engine, 0);  // the builder replaces what it made before
  return d4create(engine, path, fields, tags);
}

}  // namespace

bool writeMappingTable(CODE4 engine, std::string_view path, const std::vector<MappingRow>& rows,
                       std::string* error) {
  DATA4 table = create(engine, path, kMappingFields, kMappingTags);
  if (table == nullptr) return fail(engine, nullptr, error, "cannot create " + std::string(path));
  for (const MappingRow& row : rows) {
    if (d4appendStart(table, 0) != 0) return fail(engine, table, error, "cannot start an append");
    d4blank(table);
    assign(table, 1, row.icd9);
    assign(table, 2, row.icd10);
    assign(table, 3, row.desc);
    // The region is right-aligned in its two characters, 7 as " 7" and 13 as "13", the form
    // quickRegionNumber reads without its slower fallback.
    const std::string region = row.region < 10 ? " " + std::to_string(row.region) : std::to_string(row.region);
    assign(table, 4, region);
    if (d4append(table) < 0) return fail(engine, table, error, "cannot append a record");
  }
  if (d4close(table) != 0) return fail(engine, nullptr, error, "cannot close " + std::string(path));
  return true;
}

bool writeRegionTable(CODE4 engine, std::string_view path, const std::vector<std::string>& names,
                      std::string* error) {
  DATA4 table = create(engine, path, kRegionFields, nullptr);
  if (table == nullptr) return fail(engine, nullptr, error, "cannot create " + std::string(path));
  // The order of the names matters: a region is found by record number, so the first name becomes
  // record 1.
  for (const std::string& name : names) {
    if (d4appendStart(table, 0) != 0) return fail(engine, table, error, "cannot start an append");
    d4blank(table);
    assign(table, 1, name);
    if (d4append(table) < 0) return fail(engine, table, error, "cannot append a record");
  }
  if (d4close(table) != 0) return fail(engine, nullptr, error, "cannot close " + std::string(path));
  return true;
}

}  // namespace mendrel::cms
