/*
 * Matches a name against the entries of one folder, folding only ASCII letters. findIgnoringCase
 * tries the exact spelling first and falls back to entriesIgnoringCase, which reads the whole
 * folder. Both check candidates with isKind, and no state is kept between calls.
 */
#include "platform/fs/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace okv::files {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isKind(int folderFd, const char* name, EntryKind kind) {
  if (kind == EntryKind::any) return true;
  struct stat st {};
  // Flag 0 follows links, so a dangling link fails here and matches only EntryKind::any.
  if (::fstatat(folderFd, name, &st, 0) != 0) return false;
  return kind == EntryKind::file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

}  // namespace

std::string upperAscii(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must agree first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::vector<std::string> entriesIgnoringCase(const std::string& folder, std::string_view name, EntryKind kind) {
  std::vector<std::string> found;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return found;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    if (equalIgnoringCase(entry->d_name, name) && isKind(::dirfd(dir), entry->d_name, kind))
      found.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  // Looking for a.dbf, sorted A.DBF, a.DBF, a.dbf becomes a.dbf, A.DBF, a.DBF: the others keep
  // their order.
  if (const auto exact = std::find(found.begin(), found.end(), name); exact != found.end())
    std::rotate(found.begin(), exact, exact + 1);
  return found;
}

std::optional<std::string> findIgnoringCase(const std::string& folder, std::string_view name, EntryKind kind) {
  // The exact spelling, when it is there, needs no look through the folder.
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos) {
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      const std::string exact(name);
      struct stat st {};
      // isKind accepts any without looking, so this stat is what proves the entry exists; not
      // following links lets a dangling one count, as in the scan.
      const bool there = ::fstatat(folderFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         isKind(folderFd, exact.c_str(), kind);
      ::close(folderFd);
      if (there) return exact;
    }
  }
  auto found = entriesIgnoringCase(folder, name, kind);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

}  // namespace okv::files
