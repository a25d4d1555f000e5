/*
 * Decides whether a diagnosis may be saved, builds its record and loads the region names.
 * saveRefusal answers with a message or an empty string; diagnosisRecord does not repeat its
 * checks, so they belong before it. Reading the regions stops at the first step that fails and
 * reports it by number.
 */
#include "maintenance.h"

#include "dbsupport/DBsupport.h"
#include "support/Support.h"
#include "mendrel/mapper/mapper.h"

namespace mendrel {
namespace {

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool icd10CategoryFilled(const std::string& icd10Text) {
  if (icd10Text.size() < 3) return false;
  // Without any blank, find returns npos, which also passes as at least 3; "A1 .    " has its
  // first blank at position 2 and fails.
  return icd10Text.compare(0, 3, "   ") != 0 && icd10Text.find(' ') >= 3;
}

std::string saveRefusal(const std::string& icd10Text, const std::string& desc) {
  if (!icd10CategoryFilled(icd10Text)) return "There is no ICD code.";
  if (trim(desc).empty()) return "There is no icd description.";
  return {};
}

FieldList diagnosisRecord(int fieldCount, const std::string& icd9Text, const std::string& icd10Text,
                          const std::string& desc, int regionIndex) {
  FieldList record(fieldCount < 4 ? 4 : fieldCount);
  std::string icd9 = trim(icd9Text);
  if (icd9 == ".") icd9.clear();
  record[1] = icd9;
  record[2] = icdUp(icd10Text);
  record[3] = desc;
  // Index 0 is stored as 1, which leaves a stored 0 free to mean no selection.
  record[4] = fmtNumber(std::to_string(regionIndex >= 0 ? regionIndex + 1 : 0), "##");
  return record;
}

int readRegionNames(CODE4 engine, const std::string& dataFolder, std::vector<std::string>& names) {
  names.clear();
  DATA4 regions = d4open(engine, dataFolder + "ICDCAT-10");
  if (regions == nullptr) return 2028;
  if (d4recCountDo(regions) == 0) return 2029;
  FieldList record;
  for (std::int32_t n = 1; n <= 13; ++n) {
    GetRec(regions, n, record);
    if (cbStatus != 0) return 2030;
    names.push_back(trim(record[1]));
  }
  cbStatus = static_cast<std::int16_t>(d4close(regions));
  if (cbStatus != 0) return 2031;
  return 0;
}

}  // namespace mendrel
