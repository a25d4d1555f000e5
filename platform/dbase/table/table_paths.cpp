/*
 * Cuts paths at the last slash and the last dot behind it, working on text alone except for the
 * lookup by name, which passes folder and name to the platform helper and joins the answer back
 * on.
 */
#include "table/table_paths.h"

#include <algorithm>
#include <cctype>

#include "platform/fs/name_lookup.h"

namespace dbase {
namespace {

size_t nameStart(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string_view extensionOf(std::string_view path) {
  const size_t start = nameStart(path);
  const size_t dot = path.find_last_of('.');
  // No extension for "a.b/T", whose last dot is in the folder, nor for ".dbf", whose dot starts
  // the name.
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
  // One lowercase letter is enough: "T.Dbf" becomes "T.dbt", while a path without an extension
  // gets the new one as passed.
  const bool lower =
      std::any_of(old.begin(), old.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
  std::string ext(upperExtension);
  if (lower)
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return path.substr(0, path.size() - old.size()) + ext;
}

std::string findIgnoringCase(const std::string& path) {
  const size_t start = nameStart(path);
  const std::string folder = path.substr(0, start);
  const auto found = okv::files::findIgnoringCase(folder, std::string_view(path).substr(start));
  return found ? folder + *found : std::string();
}

}  // namespace dbase
