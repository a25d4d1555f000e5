// DataFolder.h - where Fennick looks for the product's tables.
//
// An installation may keep its tables away from the program: LOCDATA.TXT in the
// program folder then names the folder that stands in for the program folder,
// and the tables lie in its data subfolder.
#pragma once

#include <optional>
#include <string>

#include "FileProblems.h"

namespace fennick {

// The first field of a LOCDATA.TXT text: leading blanks skipped; a value in
// double quotes without them; otherwise up to the first comma or line end.
std::string firstLocDataField(const std::string& content);

struct DataFolderFound {
  // LOCDATA.TXT's first field followed by "data/" when that file is there,
  // else the program folder followed by "/data/"; empty when LOCDATA.TXT is
  // there but could not be read (a link, a pipe, a folder, no read access):
  // the tables' folder is then not known, and no other folder is guessed.
  std::string folder;
  std::string locData;  // the LOCDATA.TXT found in the program folder (full name); empty when none
  std::optional<FileProblem> locDataProblem;
};

// LOCDATA.TXT is read through the engine's file layer, so that a link under
// its name is not followed and a pipe is not waited on.
DataFolderFound locateDataFolder(const std::string& programFolder);

// The data folder for a program folder given without a final separator
// (locateDataFolder's folder). No separator is put between LOCDATA.TXT's
// field and "data/": the file is meant to end in one.
std::string findDataFolder(const std::string& programFolder);

// Why the folder's tables cannot be listed (errno: ENOENT, ENOTDIR, EACCES);
// 0 when they can.
int folderListError(const std::string& folder);

}  // namespace fennick
