/*
 * Seeks the ICD-9 code in its tag, then walks forward record by record, adding a line for each
 * ICD-10 code not met before. fxUnique decides that from the list of codes already shown.
 */
#include "lookup.h"

#include "dbsupport/DBsupport.h"
#include "mendrel/core/read_run.h"
#include "mendrel/core/mapper/mapper.h"

#include <string>

namespace mendrel {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int fxUnique(const UniqueList& list, std::string_view code) {
  const std::string_view wanted = trim(code);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view slot = trim(list[i]);
    // Slots fill from the front, so the first empty one ends the search; a code stored behind a
    // gap would not be noticed.
    if (slot.empty()) return static_cast<int>(i) + 1;
    if (slot == wanted) return 0;
  }
  return static_cast<int>(list.size()) + 1;
}

LookupResult lookupIcd9(DATA4 mapping, const std::string& code) {
  LookupResult result;
  const ReadRun run(mapping);
  SeekRec(mapping, "ICD9_TAG", 0, code);
  if (cbStatus == r4after || cbStatus == r4eof) return result;
  if (cbStatus != 0) {
    result.outcome = LookupResult::Outcome::SeekFailed;
    return result;
  }
  result.outcome = LookupResult::Outcome::Found;
  UniqueList shown(kUniqueSlots);
  FieldList fields;
  for (;;) {
    GetFlds(mapping, fields);
    // Equal codes stand together in tag order, so the first different one ends the run. The
    // comparison is exact, blanks included.
    if (cbStatus != 0 || fields.count() < 3 || fields[1] != code) break;
    if (const int slot = fxUnique(shown, fields[2]); slot > 0) {
      // With all 500 slots taken fxUnique returns 501, and the list grows by one.
      if (static_cast<size_t>(slot) > shown.size()) shown.resize(static_cast<size_t>(slot));
      shown[static_cast<size_t>(slot) - 1] = fields[2];
      result.lines.push_back(icdDn(fields[2]) + "  " + fields[3]);
    }
    SeekRec(mapping, "", 1, "");
    if (cbStatus != 0) break;
  }
  return result;
}

}  // namespace mendrel
