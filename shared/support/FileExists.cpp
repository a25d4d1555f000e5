// File look-ups that ignore letter case, as the product's file system does.
#include "support/Support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/name_lookup.h"

namespace fs = std::filesystem;

namespace {

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" any run of characters, "?" exactly one; "*.*" matches every name, dotted or not.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last "*" takes in one more character and matching resumes just after it.
      // With "*.dbf" and "a.b.dbf", the first "." matches but "b" is not "d", so the star grows
      // until it covers "a.b".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool hasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Empty parts are kept, so "\a\" gives "", "a", "" and resolvePath can rebuild the leading and
// trailing separators.
std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

// The entry of `folder` that matches `component` ignoring case; empty when none does.
std::string matchingEntry(const fs::path& folder, const std::string& component) {
  return okv::files::findIgnoringCase(folder.string(), component).value_or(std::string());
}

}  // namespace

// Replaces each component by the spelling found on disk, walking down from the root or the current
// folder. From the first component without a match on, the rest stays as typed, though separators
// still become "/". A name with a drive letter is not looked up at all.
std::string resolvePath(std::string_view name) {
  std::vector<std::string> parts = splitComponents(name);
  bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
  bool resolving = !hasDrive(name);
  fs::path folder = absolute ? fs::path("/") : fs::path(".");
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (resolving && !part.empty() && part != "." && part != "..") {
      std::string found = matchingEntry(folder, part);
      if (found.empty())
        resolving = false;
      else
        part = found;
    }
    if (resolving && !part.empty()) folder /= part;
    if (i > 0) result += '/';
    result += part;
  }
  return result;
}

bool fileExists(std::string_view name) {
  if (name.empty() || hasDrive(name)) return false;
  try {
    std::size_t cut = name.find_last_of("\\/");
    // Wildcards count only in the last component; the folder part is resolved as a literal path.
    std::string pattern(cut == std::string_view::npos ? name : name.substr(cut + 1));
    if (pattern.empty()) return false;
    // A separator at position 0 leaves an empty folder part, which has to mean the root and not
    // the current folder.
    fs::path folder = cut == std::string_view::npos ? fs::path(".")
                      : cut == 0                    ? fs::path("/")
                                                    : fs::path(resolvePath(name.substr(0, cut)));
    std::error_code ec;
    // The error-code forms make a missing or unreadable folder end the loop, so the answer is
    // false without an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!wildcardMatch(pattern, it->path().filename().string())) continue;
      std::error_code typeError;
      if (!it->is_directory(typeError) && !typeError) return true;
    }
  } catch (...) {
    // A name the file system cannot take is simply not found.
  }
  return false;
}
