/*
 * Folds the backward mapping's rows for one ICD-10 code into one line per ICD-9 code, with the
 * forward mapping supplying just the title, so the lookup still succeeds without it.
 */
#include "backward_lookup.h"

#include "mendrel/core/cms/cms_codes.h"

#include <algorithm>

namespace mendrel {

BackwardResult lookupIcd10(GemNotes& notes, std::string_view icd10Box) {
  BackwardResult result;
  const gem::GemReference* backward = notes.reference(gem::Direction::Backward);
  if (backward == nullptr) {
    result.outcome = BackwardResult::Outcome::NotInstalled;
    return result;
  }
  const auto code = gem::cmsForm(icd10Box, gem::CodeSystem::Icd10);
  // Text that cmsForm gives no code for ends as NoMatch, the default outcome, just like a code
  // without rows.
  const std::vector<gem::GemRow>* rows = code ? backward->rowsOf(*code) : nullptr;
  if (rows == nullptr) return result;
  result.outcome = BackwardResult::Outcome::Found;
  if (const gem::GemReference* forward = notes.reference(gem::Direction::Forward)) {
    result.title = forward->targetTitle(*code);
  }
  for (const gem::GemRow& row : *rows) {
    const std::string icd9 = row.target.empty() ? std::string() : cms::formatIcd9(row.target);
    auto same = [&](const BackwardLine& l) { return l.icd9 == icd9; };
    // Rows without a target share the empty text, so they too merge into a single line.
    auto it = std::find_if(result.lines.begin(), result.lines.end(), same);
    if (it == result.lines.end()) {
      result.lines.push_back({icd9, row.target.empty() ? std::string() : backward->targetTitle(row.target), {}});
      it = result.lines.end() - 1;
    }
    it->flags.push_back(row.flags);
  }
  return result;
}

}  // namespace mendrel
