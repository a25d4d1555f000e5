// data_folder.h - where icdmap finds the CMS files when neither --data nor
// ICDMAP_DATA names a folder.
#pragma once

#include <string>

namespace icdmap {

// The installed product keeps the CMS files in share/data/ beside its
// programs (/opt/okv/share/data/ for /opt/okv/icdmap); a build tree has none
// there and uses the source tree's folder it was built with. `exeFolder` and
// the result end with "/".
std::string defaultDataFolder(const std::string& exeFolder, const std::string& builtIn);

// The folder of the running executable, ending with "/"; "" when the system
// does not tell.
std::string executableFolder();

}  // namespace icdmap
