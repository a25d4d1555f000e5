// program_state.h - what Mendrel holds from start-up to shutdown.
#pragma once

#include "codebase/CodeBase.h"

#include <string>

namespace mendrel {

class FileFailureWitness;

inline constexpr const char* kVersion = "1.4";
inline constexpr const char* kProgramTitle = "Veskaro ICD9 to ICD10 Mapper";

struct ProgramState {
  std::string version;
  bool devMode = false;
  std::string exeFolder;   // folder of the executable, ending in "/"
  std::string dataFolder;  // folder of the tables, ending in "/"; empty until start-up sets it
  std::string docFolder;   // folder of the documents and the agreement, ending in "/"
  DATA4 mapping = nullptr; // ICD-10, open from start-up to shutdown
  // Why this account may not change the tables ("" when it may): set at
  // start-up; the maintenance entries stay off while it is set.
  std::string readOnlyReason;
  // The engine's file failures, for the termination report; null when none is watched.
  FileFailureWitness* witness = nullptr;
};

// The folders outside developer mode: the tables in "data/" beside the
// executable, the documents beside it. In developer mode: the build's
// developer folders.
std::string dataFolderFor(bool devMode, const std::string& exeFolder);
std::string docFolderFor(bool devMode, const std::string& exeFolder);
// The product's read-only reference files (the CMS mappings and titles):
// share/data/ beside the executable.
std::string referenceFolderFor(const std::string& exeFolder);

// The file name of a program of the product: `base` followed by the
// platform's executable suffix (".exe" on Windows, nothing on Linux).
std::string executableName(const std::string& base);

// True when the mapping table's production index holds the three tags that the
// lookup and the diagnosis list order by. Without them the table still opens,
// but a lookup finds nothing and the list shows deleted diagnoses.
bool hasMappingTags(DATA4 mapping);

// True when the developer marker "protect.flg" is in the current folder.
bool developerMarkerInCurrentFolder();

}  // namespace mendrel
