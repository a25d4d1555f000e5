/*
 * Loads each direction's CMS mapping at most once and answers the lookup pages from it. Both note
 * methods go through reference(), bring the box texts to CMS form and look the code's rows up.
 * forwardNote collects the flags of matching rows for noteText to word; forwardNoMap only tests
 * them.
 */
#include "gem_notes.h"

#include <exception>

namespace mendrel {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

const gem::GemReference* GemNotes::reference(gem::Direction direction) {
  const bool forward = direction == gem::Direction::Forward;
  bool& tried = forward ? forwardTried_ : backwardTried_;
  auto& slot = forward ? forward_ : backward_;
  if (!tried) {
    // Set before loading, so that a direction whose files fail is not read again at every lookup.
    tried = true;
    // The first folder whose files load; the data folder's problem is the one told.
    for (const std::string& folder : folders_) {
      if (folder.empty() || slot) continue;
      try {
        slot.emplace(gem::GemReference::load(folder, direction));
      } catch (const std::exception& e) {
        // Compares addresses, so only the first folder's error is kept. It stays set even when the
        // second folder then loads.
        if (&folder == &folders_[0]) problem_ = e.what();
      }
    }
  }
  return slot ? &*slot : nullptr;
}

std::string GemNotes::forwardNote(std::string_view icd9Box, std::string_view icd10Box, std::string_view shown) {
  const gem::GemReference* ref = reference(gem::Direction::Forward);
  const auto icd9 = gem::cmsForm(icd9Box, gem::CodeSystem::Icd9);
  const auto icd10 = gem::cmsForm(icd10Box, gem::CodeSystem::Icd10);
  // Only the ICD-10 code is required: with an unusable ICD-9 code there are no flags, but the long
  // title can still be shown.
  if (ref == nullptr || !icd10) return {};
  std::vector<gem::GemFlags> flags;
  if (const auto* rows = icd9 ? ref->rowsOf(*icd9) : nullptr) {
    for (const gem::GemRow& row : *rows) {
      if (row.target == *icd10) flags.push_back(row.flags);
    }
  }
  return noteText(flags, ref->targetTitle(*icd10), shown);
}

bool GemNotes::forwardNoMap(std::string_view icd9Box) {
  const gem::GemReference* ref = reference(gem::Direction::Forward);
  const auto icd9 = gem::cmsForm(icd9Box, gem::CodeSystem::Icd9);
  const auto* rows = ref != nullptr && icd9 ? ref->rowsOf(*icd9) : nullptr;
  // Needs at least one row, so an unknown code or unloaded files give false, not "no counterpart".
  if (rows == nullptr || rows->empty()) return false;
  for (const gem::GemRow& row : *rows) {
    if (!row.flags.noMap) return false;
  }
  return true;
}

std::string noteText(const std::vector<gem::GemFlags>& rows, const std::string& longTitle, std::string_view shown) {
  std::string note;
  for (const gem::GemFlags& f : rows) {
    std::string words = gem::flagWords(f);
    // Needs a non-empty text starting with a lowercase ASCII letter: 'a' (97) becomes 97 - 97 + 65
    // = 'A'.
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
    note += (note.empty() ? "" : "\n") + words;
  }
  if (!longTitle.empty() && longTitle != trimmed(shown)) note += (note.empty() ? "" : "\n") + longTitle;
  return note;
}

}  // namespace mendrel
