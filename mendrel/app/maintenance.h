// maintenance.h - what the diagnosis dialog checks and writes.
#pragma once

#include "codebase/CodeBase.h"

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

// Reads the thirteen region names from ICDCAT-10 in `dataFolder`. Returns 0, or
// the error number of the step that failed (2028 to 2031).
int readRegionNames(CODE4 engine, const std::string& dataFolder, std::vector<std::string>& names);

}  // namespace mendrel
