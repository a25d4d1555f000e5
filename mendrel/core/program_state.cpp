/*
 * Builds folders and names by plain joining, so a folder passed in must already end in "/", and
 * answers two start-up questions: whether the mapping has its tags and whether the developer
 * marker exists.
 */
#include "program_state.h"

#include "MendrelConfig.h"
#include "support/Support.h"

namespace mendrel {

std::string executableName(const std::string& base) { return base + MENDREL_EXE_SUFFIX; }

std::string dataFolderFor(bool devMode, const std::string& exeFolder) {
  return devMode ? std::string(MENDREL_DEV_DATA_FOLDER) : exeFolder + "data/";
}

std::string docFolderFor(bool devMode, const std::string& exeFolder) {
  return devMode ? std::string(MENDREL_DEV_DOC_FOLDER) : exeFolder;
}

std::string referenceFolderFor(const std::string& exeFolder) { return exeFolder + "share/data/"; }

bool hasMappingTags(DATA4 mapping) {
  // A null table is answered here, before d4tag sees it.
  if (mapping == nullptr) return false;
  for (const char* tag : {"ICD9_TAG", "ICD10_TAG", "DESC_TAG"}) {
    if (d4tag(mapping, tag) == nullptr) return false;
  }
  return true;
}

bool developerMarkerInCurrentFolder() { return fileExists("protect.flg"); }

}  // namespace mendrel
