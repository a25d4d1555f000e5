/*
 * Picks the data and document folders from the developer switch, compile-time paths or the
 * program's own folder; exeFolder must end in a slash, because "data/" is appended directly.
 */
#include "program_state.h"

#include "Support.h"

#ifndef MENDREL_DEV_DATA_FOLDER
#define MENDREL_DEV_DATA_FOLDER "/opt/okv/data/"
#endif
#ifndef MENDREL_DEV_DOC_FOLDER
#define MENDREL_DEV_DOC_FOLDER "/opt/okv/staging/"
#endif

namespace mendrel {

std::string dataFolderFor(bool devMode, const std::string& exeFolder) {
  return devMode ? std::string(MENDREL_DEV_DATA_FOLDER) : exeFolder + "data/";
}

std::string docFolderFor(bool devMode, const std::string& exeFolder) {
  return devMode ? std::string(MENDREL_DEV_DOC_FOLDER) : exeFolder;
}

bool developerMarkerInCurrentFolder() { return fileExists("protect.flg"); }

}  // namespace mendrel
