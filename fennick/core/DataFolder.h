// DataFolder.h - where Fennick looks for the product's tables.
//
// An installation may keep its tables away from the program: LOCDATA.TXT in the
// program folder then names the folder that stands in for the program folder,
// and the tables lie in its data subfolder.
#pragma once

#include <string>

namespace fennick {

// The first field of a LOCDATA.TXT text: leading blanks skipped; a value in
// double quotes without them; otherwise up to the first comma or line end.
std::string firstLocDataField(const std::string& content);

// The data folder for a program folder given without a final separator:
// LOCDATA.TXT's first field followed by "data/" when that file exists (no
// separator is put between them: the file is meant to end in one), else the
// program folder followed by "/data/".
std::string findDataFolder(const std::string& programFolder);

}  // namespace fennick
