// inputs.h - where icdmap's codes come from besides its arguments.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace icdmap {

// The codes of a text or CSV file: the first field of each line (fields end
// at a comma, semicolon or tab; double quotes around a field are dropped),
// blanks trimmed, empty lines skipped. A first line whose first field is no
// code shape at all (a letter followed by a letter, as in "code" or "ICD9")
// is a header and skipped.
std::vector<std::string> codesFromText(std::istream& in);

// The non-blank values of field `field` (name in any letter case) of every
// record not marked deleted, in record order, blanks trimmed. The table is
// opened read-only and never written. nullopt with the reason in `error`.
std::optional<std::vector<std::string>> codesFromTable(const std::string& path, const std::string& field,
                                                       std::string& error);

}  // namespace icdmap
