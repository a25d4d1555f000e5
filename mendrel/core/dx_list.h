// dx_list.h - reading the diagnosis list from the mapping table.
#pragma once

#include "codebase/CodeBase.h"
#include "mendrel/core/dx_lines.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class FieldList;

namespace mendrel {

enum class DxSort { Alphabetical, Icd10, Icd9 };

// Every region, for readDxRecords.
inline constexpr int kAllRegions = 0;

std::string dxHeader(DxSort sort);
const char* dxTag(DxSort sort);
// One line of the list: three texts joined by two blanks, none trimmed.
std::string dxLine(DxSort sort, const FieldList& record);
// The same line added to `lines` straight from the fields' stored bytes
// (ICD-9 code, encoded ICD-10 code, description), with no string of its own.
void addDxLine(DxLines& lines, DxSort sort, std::string_view icd9, std::string_view storedIcd10,
               std::string_view desc);

struct DxRecords {
  DxLines lines;
  std::vector<std::int32_t> recNos;  // entry j: record number behind line j (at least 11 entries)
};

// The numeric value of a region field's text, as atoi reads it ("13", " 7";
// anything that is no number is 0).
int regionNumber(std::string_view text);

// Makes the sort's tag the table's order.
void selectDxTag(DATA4 mapping, DxSort sort);

// Reads every record in the table's current order (the sort's tag), keeping those of `region`
// (1 to 13, or kAllRegions). Positioning failures end the program (2035, 2034)
// after `restorePointer`. `onRegionZero` runs for each record whose region
// number is 0 (the developer trap of developer mode); may be empty.
DxRecords readDxRecords(DATA4 mapping, DxSort sort, int region,
                        const std::function<void()>& restorePointer,
                        const std::function<void()>& onRegionZero);
// The same into `out`, whose contents are replaced and whose memory is
// reused (a refresh hands over the lines of the one before).
void readDxRecords(DATA4 mapping, DxSort sort, int region, const std::function<void()>& restorePointer,
                   const std::function<void()>& onRegionZero, DxRecords& out);

}  // namespace mendrel
