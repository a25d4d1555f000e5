// lookup.h - the ICD-9 to ICD-10 lookup on the mapping table.
#pragma once

#include "codebase/CodeBase.h"

#include <string>
#include <string_view>
#include <vector>

namespace mendrel {

// The "unique list" of one lookup: slots numbered from 1 holding the stored
// ICD-10 codes already shown.
using UniqueList = std::vector<std::string>;
inline constexpr int kUniqueSlots = 500;

// The slot for `code`: the first empty slot when the code is not yet in the
// list, 0 when it is, one past the last slot when every slot holds another
// code. Slots and code are compared with blanks trimmed at both ends; a slot
// that trims to nothing counts as empty (so a blank code always gets a slot).
int fxUnique(const UniqueList& list, std::string_view code);

struct LookupResult {
  enum class Outcome {
    Found,       // `lines` holds the result (possibly cut short by a read failure)
    NoMatch,     // no key equals the code
    SeekFailed,  // the seek reported something other than found / not found
  };
  Outcome outcome = Outcome::NoMatch;
  // One per distinct ICD-10 code, in table order: decoded code, two blanks,
  // description as stored.
  std::vector<std::string> lines;
};

// Seeks `code` (exactly as the ICD-9 box holds it) in ICD9_TAG and gathers the
// distinct ICD-10 codes of the records whose ICD-9 field equals it.
LookupResult lookupIcd9(DATA4 mapping, const std::string& code);

}  // namespace mendrel
