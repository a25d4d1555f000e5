// gem_notes.h - what the lookup pages show beside the mapping table: the CMS
// mapping flags of each pair and the CMS long titles, read from the CMS files
// on first use: those of the data folder, else the product's own read-only
// copies (share/data/ beside the program, where the package puts them; the
// practice's data folder holds only its tables).
#pragma once

#include "gem/gem_reference.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel {

class GemNotes {
 public:
  // Each folder ends with "/"; the files of a direction are read, when first
  // needed, from the first of the two folders where they all are.
  explicit GemNotes(std::string dataFolder, std::string referenceFolder = {})
      : folders_{std::move(dataFolder), std::move(referenceFolder)} {}

  // The mapping of one direction, read once; nullptr when its files are
  // missing or unreadable in both folders (`problem` then says why, of the
  // data folder).
  const gem::GemReference* reference(gem::Direction direction);
  const std::string& problem() const { return problem_; }

  // The tooltip of a line of the ICD-9 to ICD-10 result: the flags of every
  // CMS row that pairs the two codes, and the ICD-10 code's long title when it
  // says more than `shown`. Codes as the boxes hold them ("250.00", "E11.9   ").
  // "" when the CMS files know nothing of the pair.
  std::string forwardNote(std::string_view icd9Box, std::string_view icd10Box, std::string_view shown);

  // Whether the CMS forward mapping holds the ICD-9 code (as the box holds
  // it) with a no-map row only: a code that has no ICD-10 counterpart, as
  // opposed to one the mapping does not know.
  bool forwardNoMap(std::string_view icd9Box);

 private:
  std::string folders_[2];
  std::string problem_;
  std::optional<gem::GemReference> forward_, backward_;
  bool forwardTried_ = false, backwardTried_ = false;
};

// "Approximate" and the like for a tooltip: one line per CMS row, with the
// long title on a line of its own when it says more than `shown`.
std::string noteText(const std::vector<gem::GemFlags>& rows, const std::string& longTitle, std::string_view shown);

}  // namespace mendrel
