/*
 * Chooses the data folder from what is on disk: the share/data folder beside the program wins when
 * it holds the forward mapping or the compact file, otherwise the built-in path is returned
 * untested.
 */
#include "data_folder.h"

#include "compact_gem.h"
#include "gem/gem_reference.h"

#include <filesystem>
#include <system_error>

namespace icdmap {

std::string defaultDataFolder(const std::string& exeFolder, const std::string& builtIn) {
  if (!exeFolder.empty()) {
    const std::string installed = exeFolder + "share/data/";
    if (!gem::findDataFile(installed, gem::kForwardGemFile).empty() ||
        !gem::findDataFile(installed, kCompactFile).empty()) {
      return installed;
    }
  }
  return builtIn;
}

std::string executableFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return {};
  std::string folder = exe.parent_path().string();
  // A program directly under "/" already has its slash.
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace icdmap
