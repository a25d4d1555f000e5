/*
 * Finds files by name without regard to letter case. Single look-ups go to okv::files, while the
 * search by base name walks the folder with forEachEntry and compares upper-cased copies. Results
 * are bare names spelled as on disk, so the caller puts the folder in front; resolveIgnoringCase
 * does that itself.
 */
#include "FileNames.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/fs/name_lookup.h"

namespace fs = std::filesystem;

namespace fennick {

std::string upperAscii(std::string text) { return okv::files::upperAscii(std::move(text)); }

std::string withTrailingSeparator(std::string folder) {
  // An empty folder becomes "/", the root, not the current folder.
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

namespace {

template <typename Visit>
void forEachEntry(const std::string& folder, Visit visit) {
  // With an error code, a folder that cannot be opened does not throw; it simply gives no visits.
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    visit(it->path().filename().string());
  }
}

}  // namespace

std::optional<std::string> findFileIgnoringCase(const std::string& folder, const std::string& name) {
  return okv::files::findIgnoringCase(folder, name, okv::files::EntryKind::file);
}

std::string resolveIgnoringCase(const std::string& folder, const std::string& name) {
  const auto found = findFileIgnoringCase(folder, name);
  // Joined as they are, so folder must already end in its separator.
  return folder + (found ? *found : name);
}

std::vector<std::string> filesWithBaseName(const std::string& folder, const std::string& base) {
  std::vector<std::string> out;
  const std::string wanted = upperAscii(base);
  forEachEntry(folder, [&](const std::string& entry) {
    // Only the last full stop counts: TEMP.DBF has the base TEMP, but TEMP.OLD.DBF has TEMP.OLD.
    const auto dot = entry.rfind('.');
    const std::string entryBase = dot == std::string::npos ? entry : entry.substr(0, dot);
    if (upperAscii(entryBase) == wanted) out.push_back(entry);
  });
  std::sort(out.begin(), out.end());
  return out;
}

bool isTableFileName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = upperAscii(name.substr(dot));
  return ext == ".DBF" || ext == ".MD" || ext == ".DC";
}

}  // namespace fennick
