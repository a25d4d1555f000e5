/*
 * Takes table paths apart as text, and reads the disk only to find a name that differs in letter
 * case. The stem and the new extension both rest on what extensionOf cuts off, so they agree on
 * where a name ends. Only '/' separates folders.
 */
#include "table_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace dbase {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

size_t nameStart(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string_view extensionOf(std::string_view path) {
  const size_t start = nameStart(path);
  const size_t dot = path.find_last_of('.');
  // A dot in a folder name or at the start of the file name begins no extension: "a.b/T" and
  // "x/.T" both give an empty view.
  if (dot == std::string_view::npos || dot < start || dot == start) return {};
  return path.substr(dot);
}

std::string stemOf(std::string_view path) {
  std::string_view name = path.substr(nameStart(path));
  name.remove_suffix(extensionOf(path).size());
  return std::string(name);
}

std::string withExtension(const std::string& path, std::string_view upperExtension) {
  const std::string_view old = extensionOf(path);
  // One lower-case letter in the old extension is enough: "T.dbf" with ".MDX" becomes "T.mdx". A
  // path without an extension takes the new one as given.
  const bool lower =
      std::any_of(old.begin(), old.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
  std::string ext(upperExtension);
  if (lower)
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return path.substr(0, path.size() - old.size()) + ext;
}

std::string findIgnoringCase(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  const size_t start = nameStart(path);
  const std::string folder = start == 0 ? std::string(".") : path.substr(0, start);
  const std::string_view wanted = std::string_view(path).substr(start);
  // An unreadable folder sets ec and ends the loop, so it gives the same empty result as no match.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (equalIgnoringCase(name, wanted)) return path.substr(0, start) + name;
  }
  return {};
}

}  // namespace dbase
