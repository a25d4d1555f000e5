// name_lookup.h - finding a file whatever the letter case of its name.
//
// The product's tables and files come from a system where PATIENT.DBF and
// patient.dbf are one file; here they are two names. Every look-up of such a
// name goes through here so that the file that is really there is found.
// Only ASCII letters fold; other bytes must match exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okv::files {

std::string upperAscii(std::string text);
bool equalIgnoringCase(std::string_view a, std::string_view b);

enum class EntryKind {
  any,     // any entry, whatever it is
  file,    // a regular file (a link to one counts)
  folder,  // a folder (a link to one counts)
};

// The names in folder ("" is the current one) that equal name when letter
// case is ignored and are of the given kind: the exact spelling first when it
// is there, then the others in byte order. Empty when there is none or the
// folder cannot be read.
std::vector<std::string> entriesIgnoringCase(const std::string& folder, std::string_view name,
                                             EntryKind kind = EntryKind::any);

// The first of entriesIgnoringCase; nullopt when there is none.
std::optional<std::string> findIgnoringCase(const std::string& folder, std::string_view name,
                                            EntryKind kind = EntryKind::any);

}  // namespace okv::files
