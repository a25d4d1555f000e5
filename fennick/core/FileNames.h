// FileNames.h - file look-ups that ignore letter case, as the product's tables expect.
//
// Tables come from a system where PATIENT.DBF and patient.dbf are one file; on
// this system they are two names. Every look-up of a table's companion files
// (index, memo, TEMP work files) goes through here so the program finds the file
// that is really there, whatever its case.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fennick {

// Adds the folder separator when the folder does not end in one.
std::string withTrailingSeparator(std::string folder);

// The name of an existing regular file in folder whose name equals name when
// letter case is ignored (an exact match wins); nullopt when there is none.
std::optional<std::string> findFileIgnoringCase(const std::string& folder, const std::string& name);

// folder + the existing name, or folder + name when no file matches.
std::string resolveIgnoringCase(const std::string& folder, const std::string& name);

// The entries in folder whose base name (before the last full stop) equals
// base, letter case ignored, whatever they are (files, links, pipes,
// folders). Used for "every file named TEMP, any extension": a link or pipe
// someone put under a TEMP name must go as well, or the work files could not
// be made.
std::vector<std::string> filesWithBaseName(const std::string& folder, const std::string& base);

// Upper-cased copy (ASCII letters only).
std::string upperAscii(std::string text);

// True when name's extension (from its last full stop) is one of the table
// extensions the file list shows: .dbf, .md, .dc, any case.
bool isTableFileName(const std::string& name);

}  // namespace fennick
