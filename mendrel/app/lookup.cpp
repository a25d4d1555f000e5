#include "lookup.h"

#include "DBsupport.h"
#include "mendrel/app/read_run.h"
#include "mendrel/mapper/mapper.h"

#include <string>
#include <unordered_set>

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
  // The codes already shown, as the unique list compares them (trimmed; a
  // blank code is never taken as shown). A set, because a code with hundreds
  // of targets would make the list's slot-by-slot search quadratic.
  std::unordered_set<std::string> shown;
  FieldList fields;
  for (;;) {
    GetFlds(mapping, fields);
    if (cbStatus != 0 || fields.count() < 3 || fields[1] != code) break;
    const std::string_view trimmed = trim(fields[2]);
    if (trimmed.empty() || shown.emplace(trimmed).second)
      result.lines.push_back(icdDn(fields[2]) + "  " + fields[3]);
    SeekRec(mapping, "", 1, "");
    if (cbStatus != 0) break;
  }
  return result;
}

}  // namespace mendrel
