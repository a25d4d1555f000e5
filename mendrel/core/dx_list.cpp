#include "dx_list.h"

#include "dbsupport/DBsupport.h"
#include "mendrel/core/read_run.h"
#include "mendrel/core/record_fields.h"
#include "mendrel/core/mapper/mapper.h"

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

void fatal(std::int16_t number, const std::function<void()>& restorePointer) {
  if (restorePointer) restorePointer();
  terminationError(number);
}

// As atoi reads it: blanks, a sign, digits; anything else ends the number.
// Out of line, so that the quick reading below is inlined where it is used.
[[gnu::noinline]] int regionNumberAsAtoi(std::string_view text) {
  size_t i = 0;
  // A blank, a digit or a sign is settled without asking the locale.
  auto leadingSpace = [](unsigned char c) {
    if (c == ' ') return true;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') return false;
    return std::isspace(c) != 0;
  };
  while (i < text.size() && leadingSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

inline int quickRegionNumber(std::string_view text) {
  // The stored form of every region, " 7" or "13", is read without a branch
  // that depends on the digits: the regions of a million records in tag
  // order follow no pattern a processor could predict.
  if (text.size() == 2) {
    const unsigned tens = static_cast<unsigned char>(text[0]) - unsigned{'0'};
    const unsigned ones = static_cast<unsigned char>(text[1]) - unsigned{'0'};
    const bool tensDigit = tens < 10;
    if (ones < 10 && (tensDigit || text[0] == ' ')) return static_cast<int>((tensDigit ? tens * 10 : 0) + ones);
  }
  return regionNumberAsAtoi(text);
}

}  // namespace

int regionNumber(std::string_view text) { return quickRegionNumber(text); }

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
  // Only the region is read of the records of other regions.
  const int fieldCount = d4numFields(mapping);
  RecordFields fields(mapping, 4);
  for (;;) {
    fields.next();
    const int value = quickRegionNumber(fields.text(4));
    if (value == 0 && onRegionZero) onRegionZero();
    if (region == kAllRegions || value == region) {
      const long recNo = d4recNoLow(mapping);
      if (recNo < 1 || fieldCount < 1) {
        // No record to read: the shared routine tells the user and ends the program.
        FieldList record;
        GetFlds(mapping, record);
      }
      addDxLine(out.lines, sort, fields.text(1), fields.text(2), fields.text(3));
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
