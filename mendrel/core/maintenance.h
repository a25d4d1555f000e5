// maintenance.h - what the diagnosis dialog checks and writes.
#pragma once

#include "codebase/CodeBase.h"

#include <cstdint>
#include <string>
#include <vector>

class FieldList;

namespace mendrel {

// The ICD-10 box's blank text.
inline constexpr const char* kBlankIcd10 = "   .    ";

// True when the code's three category places (before its period) are all
// filled; a click into the middle of the box can leave them blank.
bool icd10CategoryFilled(const std::string& icd10Text);

// The message that refuses a save (a code without its whole category is
// refused as "no code"), or empty when the diagnosis may be saved.
std::string saveRefusal(const std::string& icd10Text, const std::string& desc);

// The record a save writes: `fieldCount` entries, all empty but the first four
// (ICD-9 trimmed, empty when only its period is left; the ICD-10 code encoded;
// the description as typed; the region as entry index + 1 in two characters,
// 0 without a selection).
FieldList diagnosisRecord(int fieldCount, const std::string& icd9Text, const std::string& icd10Text,
                          const std::string& desc, int regionIndex);

// Whether the diagnosis dialog adds a new diagnosis or changes the current one.
enum class DiagnosisMode { Add, Edit };

// Reads record `recNo` of the mapping table into `record` (and makes it the
// current record): 0, or 2032 when it cannot be read.
int readDiagnosis(DATA4 mapping, std::int32_t recNo, FieldList& record);

// Marks the current record deleted and writes `record` back into it: 0, or
// 2033 when it cannot be written.
int deleteDiagnosis(DATA4 mapping, const FieldList& record);

// Writes the diagnosis (its record as diagnosisRecord makes it for the mapping
// table's fields) as a new record (Add) or over the current one (Edit): 0, or
// 1980 when it cannot be written.
int saveDiagnosis(DATA4 mapping, DiagnosisMode mode, const std::string& icd9Text, const std::string& icd10Text,
                  const std::string& desc, int regionIndex);

// Reads the thirteen region names from ICDCAT-10 in `dataFolder`. Returns 0, or
// the error number of the step that failed (2028 to 2031).
int readRegionNames(CODE4 engine, const std::string& dataFolder, std::vector<std::string>& names);

}  // namespace mendrel
