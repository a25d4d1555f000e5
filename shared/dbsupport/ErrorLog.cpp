// ERROR.TXT: one entry per write, appended.
#include "dbsupport/DBsupport.h"

#include "support/Support.h"

#include <cstdio>

namespace {

bool appendEntry(const std::string& path, std::string_view text) {
  std::FILE* log = std::fopen(path.c_str(), "ab");
  if (!log) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), log) == text.size();
  written = std::fwrite("\r\n", 1, 2, log) == 2 && written;
  return std::fclose(log) == 0 && written;
}

}  // namespace

bool writeErrorLog(std::string_view text) {
  const std::string folder = dbSupportPolicy().logFolder();
  if (appendEntry(resolvePath(folder + "ERROR.TXT"), text)) return true;
  // A data folder that is missing or refuses the file: the entry goes where it
  // goes before that folder is known, so that it is not lost.
  return !folder.empty() && appendEntry(resolvePath("ERROR.TXT"), text);
}
