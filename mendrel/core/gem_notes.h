// gem_notes.h - what the lookup pages show beside the mapping table: the CMS
// mapping flags of each pair and the CMS long titles, read from the CMS files
// in the data folder on first use.
#pragma once

#include "mendrel/core/gem/gem_reference.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel {

class GemNotes {
 public:
  // `dataFolder` ends with "/"; the files are looked for when first needed.
  explicit GemNotes(std::string dataFolder) : folder_(std::move(dataFolder)) {}

  // The mapping of one direction, read once; nullptr when its files are
  // missing or unreadable (`problem` then says why).
  const gem::GemReference* reference(gem::Direction direction);
  const std::string& problem() const { return problem_; }

  // The tooltip of a line of the ICD-9 to ICD-10 result: the flags of every
  // CMS row that pairs the two codes, and the ICD-10 code's long title when it
  // says more than `shown`. Codes as the boxes hold them ("250.00", "E11.9   ").
  // "" when the CMS files know nothing of the pair.
  std::string forwardNote(std::string_view icd9Box, std::string_view icd10Box, std::string_view shown);

 private:
  std::string folder_;
  std::string problem_;
  std::optional<gem::GemReference> forward_, backward_;
  bool forwardTried_ = false, backwardTried_ = false;
};

// "Approximate" and the like for a tooltip: one line per CMS row, with the
// long title on a line of its own when it says more than `shown`.
std::string noteText(const std::vector<gem::GemFlags>& rows, const std::string& longTitle, std::string_view shown);

}  // namespace mendrel
