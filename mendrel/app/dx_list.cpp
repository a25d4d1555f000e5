#include "dx_list.h"

#include "DBsupport.h"
#include "mendrel/app/read_run.h"
#include "mendrel/mapper/mapper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace mendrel {

std::string dxHeader(DxSort sort) {
  switch (sort) {
    case DxSort::Alphabetical:
      return " description" + std::string(95, ' ') + "icd-10" + std::string(17, ' ') + "icd-9";
    case DxSort::Icd10:
      return " icd-10" + std::string(17, ' ') + "icd-9" + std::string(14, ' ') + "description";
    case DxSort::Icd9:
      break;
  }
  return " icd-9" + std::string(14, ' ') + "icd-10" + std::string(17, ' ') + "description";
}

const char* dxTag(DxSort sort) {
  switch (sort) {
    case DxSort::Alphabetical: return "DESC_TAG";
    case DxSort::Icd10: return "ICD10_TAG";
    case DxSort::Icd9: break;
  }
  return "ICD9_TAG";
}

std::string dxLine(DxSort sort, const FieldList& record) {
  const std::string& icd9 = record[1];
  const std::string icd10 = icdDn(record[2]);
  const std::string& desc = record[3];
  switch (sort) {
    case DxSort::Alphabetical: return desc + "  " + icd10 + "  " + icd9;
    case DxSort::Icd10: return icd10 + "  " + icd9 + "  " + desc;
    case DxSort::Icd9: break;
  }
  return icd9 + "  " + icd10 + "  " + desc;
}

namespace {

// Field 4 is read by its numeric value ("13", " 7"; anything else is 0),
// straight from the record buffer: most records of a refresh are of another
// region, and only their region needs reading.
int regionOf(FIELD4 regionField) {
  if (regionField == nullptr) return 0;
  const char* contents = f4memoPtr(regionField);
  if (contents == nullptr) return 0;
  // As atoi reads it: blanks, a sign, digits; anything else ends the number.
  std::string_view text(contents, static_cast<size_t>(f4memoLen(regionField)));
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

// A field's whole stored contents, as GetFlds reads them; a field the table
// does not have reads as an empty text.
std::string_view storedText(FIELD4 field) {
  if (field == nullptr) return {};
  const char* contents = f4memoPtr(field);
  if (contents == nullptr) return {};
  return std::string_view(contents, static_cast<size_t>(f4memoLen(field)));
}

void fatal(std::int16_t number, const std::function<void()>& restorePointer) {
  if (restorePointer) restorePointer();
  terminationError(number);
}

}  // namespace

void selectDxTag(DATA4 mapping, DxSort sort) { d4tagSelect(mapping, d4tag(mapping, dxTag(sort))); }

void addDxLine(DxLines& lines, DxSort sort, std::string_view icd9, std::string_view storedIcd10,
               std::string_view desc) {
  char* out = lines.addLine(icd9.size() + storedIcd10.size() + desc.size() + 4);
  auto put = [&out](std::string_view text) { out = std::copy(text.begin(), text.end(), out); };
  auto putCode = [&out, storedIcd10] { out = icdDnTo(storedIcd10, out); };
  auto gap = [&out] {
    *out++ = ' ';
    *out++ = ' ';
  };
  switch (sort) {
    case DxSort::Alphabetical:
      put(desc);
      gap();
      putCode();
      gap();
      put(icd9);
      return;
    case DxSort::Icd10:
      putCode();
      gap();
      put(icd9);
      gap();
      put(desc);
      return;
    case DxSort::Icd9:
      break;
  }
  put(icd9);
  gap();
  putCode();
  gap();
  put(desc);
}

DxRecords readDxRecords(DATA4 mapping, DxSort sort, int region,
                        const std::function<void()>& restorePointer,
                        const std::function<void()>& onRegionZero) {
  DxRecords out;
  readDxRecords(mapping, sort, region, restorePointer, onRegionZero, out);
  return out;
}

void readDxRecords(DATA4 mapping, DxSort sort, int region, const std::function<void()>& restorePointer,
                   const std::function<void()>& onRegionZero, DxRecords& out) {
  out.lines.clear();
  out.recNos.assign(11, 0);
  const ReadRun run(mapping);
  SeekRec(mapping, "", -2, "");
  if (cbStatus == r4after || cbStatus == r4eof) return;
  if (cbStatus != 0) fatal(2035, restorePointer);
  // The lines are built from the record buffer in place: a field list of
  // copies per record would cost more than the rest of the line together.
  const int fieldCount = d4numFields(mapping);
  const FIELD4 regionField = fieldCount >= 4 ? d4fieldJ(mapping, 4) : nullptr;
  const FIELD4 icd9Field = fieldCount >= 1 ? d4fieldJ(mapping, 1) : nullptr;
  const FIELD4 icd10Field = fieldCount >= 2 ? d4fieldJ(mapping, 2) : nullptr;
  const FIELD4 descField = fieldCount >= 3 ? d4fieldJ(mapping, 3) : nullptr;
  for (;;) {
    const int value = regionOf(regionField);
    if (value == 0 && onRegionZero) onRegionZero();
    if (region == kAllRegions || value == region) {
      const long recNo = d4recNoLow(mapping);
      if (recNo < 1 || fieldCount < 1) {
        // No record to read: the shared routine tells the user and ends the program.
        FieldList record;
        GetFlds(mapping, record);
      }
      addDxLine(out.lines, sort, storedText(icd9Field), storedText(icd10Field), storedText(descField));
      const size_t j = out.lines.size() - 1;
      if (j >= out.recNos.size()) out.recNos.resize(j + 1, 0);
      out.recNos[j] = static_cast<std::int32_t>(recNo);
    }
    SeekRec(mapping, "", 1, "");
    if (cbStatus == r4eof) break;
    if (cbStatus != 0) fatal(2034, restorePointer);
  }
}

}  // namespace mendrel
