// ERROR.TXT: one entry per write, appended.
#include "DBsupport.h"

#include "Support/Support.h"

#include <cstdio>

void writeErrorLog(std::string_view text) {
  std::string folder = dbSupportPolicy().logFolder();
  std::string path = resolvePath(folder + "ERROR.TXT");
  // A log that cannot be written must not stop the report that follows.
  std::FILE* log = std::fopen(path.c_str(), "ab");
  if (!log) return;
  std::fwrite(text.data(), 1, text.size(), log);
  std::fwrite("\r\n", 1, 2, log);
  std::fclose(log);
}
