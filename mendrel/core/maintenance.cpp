/*
 * Checks the texts of a diagnosis, turns them into a record in stored form, and reads, saves or
 * deletes it in the mapping table; it also loads the region names. Table routines return 0 or an
 * error number and leave the reporting to the caller. saveDiagnosis does not check its texts, so
 * saveRefusal has to be asked first.
 */
#include "maintenance.h"

#include "dbsupport/DBsupport.h"
#include "support/Support.h"
#include "mendrel/core/mapper/mapper.h"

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
  // With no blank at all find gives npos, which is above 3 and passes: "E11" is filled, while "E1
  // .9" has its blank at 2 and is not.
  return icd10Text.compare(0, 3, "   ") != 0 && icd10Text.find(' ') >= 3;
}

std::string saveRefusal(const std::string& icd10Text, const std::string& desc) {
  if (!icd10CategoryFilled(icd10Text)) return "There is no ICD code.";
  if (trim(desc).empty()) return "There is no icd description.";
  return {};
}

FieldList diagnosisRecord(int fieldCount, const std::string& icd9Text, const std::string& icd10Text,
                          const std::string& desc, int regionIndex) {
  // At least four fields, so that the assignments below have a place even when the table reports
  // fewer.
  FieldList record(fieldCount < 4 ? 4 : fieldCount);
  std::string icd9 = trim(icd9Text);
  if (icd9 == ".") icd9.clear();
  record[1] = icd9;
  record[2] = icdUp(icd10Text);
  record[3] = desc;
  // The index counts from 0 and the stored region from 1: index 6 is stored as 7. A negative
  // index, no choice, gives 0.
  record[4] = fmtNumber(std::to_string(regionIndex >= 0 ? regionIndex + 1 : 0), "##");
  return record;
}

int readDiagnosis(DATA4 mapping, std::int32_t recNo, FieldList& record) {
  GetRec(mapping, recNo, record);
  return cbStatus != 0 ? 2032 : 0;
}

// Marks the table's current record and writes it back through -1, so the diagnosis must still be
// the current record, as after readDiagnosis.
int deleteDiagnosis(DATA4 mapping, const FieldList& record) {
  d4delete(mapping);
  std::int32_t current = -1;
  PutFlds(mapping, current, record);
  return cbStatus != 0 ? 2033 : 0;
}

int saveDiagnosis(DATA4 mapping, DiagnosisMode mode, const std::string& icd9Text, const std::string& icd10Text,
                  const std::string& desc, int regionIndex) {
  const FieldList record = diagnosisRecord(d4numFields(mapping), icd9Text, icd10Text, desc, regionIndex);
  // 0 appends a new record; -1 rewrites the current one, which therefore must be the one being
  // edited.
  std::int32_t recordNumber = mode == DiagnosisMode::Add ? 0 : -1;
  PutFlds(mapping, recordNumber, record);
  return cbStatus != 0 ? 1980 : 0;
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
