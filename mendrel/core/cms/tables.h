// tables.h - the layout of the product's two tables and writing them.
//
// ICD-10 (mapping table and diagnosis list):
//   ICD9     C 6   ICD-9 code as the ICD-9 box shows it ("001.0 ", "E800.0")
//   ICD10    C 8   ICD-10 code as the ICD-10 box shows it, encoded with icdUp
//   DESCRIPT C 40  description
//   REGION   N 2   body region 1 to 13
// with the tags ICD9_TAG, ICD10_TAG and DESC_TAG, each leaving deleted records out.
// ICDCAT-10: one field NAME C 40; records 1 to 13 are the body regions.
#pragma once

#include "codebase/CodeBase.h"
#include "mendrel/core/cms/cms_codes.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::cms {

inline constexpr size_t kDescWidth = 40;

extern const FIELD4INFO kMappingFields[];
extern const TAG4INFO kMappingTags[];
extern const FIELD4INFO kRegionFields[];

// One record of ICD-10, in stored form.
struct MappingRow {
  std::string icd9;   // 6 characters, blank-padded; blank for a plain diagnosis
  std::string icd10;  // 8 characters, encoded
  std::string desc;   // at most kDescWidth characters
  int region = 0;     // 1 to 13
};

// The records for a forward GEM: one per distinct (ICD-9, ICD-10) pair, in the
// GEM's order, "no mapping" rows left out, the ICD-10 code's short title cut
// to the field's width (a code without a title gets an empty description).
std::vector<MappingRow> mappingRowsFromGem(const std::vector<GemRow>& gem,
                                           const std::map<std::string, std::string>& titles);

// Creates the table (overwriting an existing one) and appends the rows.
// False with a reason in `error` on failure.
bool writeMappingTable(CODE4 engine, std::string_view path, const std::vector<MappingRow>& rows,
                       std::string* error);
bool writeRegionTable(CODE4 engine, std::string_view path, const std::vector<std::string>& names,
                      std::string* error);

}  // namespace mendrel::cms
