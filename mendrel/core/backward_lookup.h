// backward_lookup.h - the ICD-10 to ICD-9 lookup of the third page, on the
// CMS backward mapping.
#pragma once

#include "mendrel/core/gem_notes.h"

#include <string>
#include <string_view>
#include <vector>

namespace mendrel {

struct BackwardLine {
  std::string icd9;   // as the ICD-9 box shows it ("250.00", "311.  "); "" for a no-map row
  std::string title;  // the ICD-9 code's CMS long title (UTF-8)
  std::vector<gem::GemFlags> flags;  // of every CMS row pairing the two codes
};

struct BackwardResult {
  enum class Outcome {
    Found,        // `lines` holds one line per distinct ICD-9 code, in the mapping's order
    NoMatch,      // the mapping does not hold the code
    NotInstalled  // the mapping's files are missing; GemNotes::problem() says why
  };
  Outcome outcome = Outcome::NoMatch;
  std::vector<BackwardLine> lines;
  std::string title;  // the ICD-10 code's CMS long title, "" when unknown
};

// Looks up an ICD-10 code as the ICD-10 box holds it ("E11.9   ").
BackwardResult lookupIcd10(GemNotes& notes, std::string_view icd10Box);

}  // namespace mendrel
