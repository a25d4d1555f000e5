// Splitting full names and turning stored dates into display dates.
#include "support/Support.h"

void splitPath(std::string_view fullName, std::string& folder, std::string& fileName,
               std::string& baseName, std::string& extension) {
  std::size_t cut = fullName.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    folder.clear();
    fileName = std::string(fullName);
  } else {
    folder = std::string(fullName.substr(0, cut + 1));
    fileName = std::string(fullName.substr(cut + 1));
  }
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return;
  std::string name = fileName;  // baseName may alias fileName
  baseName = name.substr(0, dot);
  extension = name.substr(dot);
}

namespace {
// Characters from..from+count-1 (1-based), as many as there are.
std::string_view mid(std::string_view text, std::size_t from, std::size_t count) {
  if (from > text.size()) return {};
  return text.substr(from - 1, count);
}
}  // namespace

std::string fmtDate(std::string_view date) {
  if (date.empty()) return "  -  -  ";
  std::string shown(mid(date, 5, 2));
  shown += '-';
  shown += date.substr(date.size() >= 2 ? date.size() - 2 : 0);
  shown += '-';
  shown += mid(date, 3, 2);
  return shown;
}
