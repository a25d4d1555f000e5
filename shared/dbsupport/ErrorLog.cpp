// ERROR.TXT: one entry per write, appended.
#include "dbsupport/DBsupport.h"

#include "support/Support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_system.h"

namespace {

// Through the engine's file layer, so a link or pipe planted under the name
// by another account is refused rather than written through or waited on;
// one write, so entries of several programs never interleave.
bool appendEntry(const std::string& path, std::string_view text) {
  const int fd = dbase::io::files().open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // A log with a second name (a hard link) would take the entry to wherever
  // that name lies as well; errno EMLINK says so.
  struct stat st {};
  if (dbase::io::files().fstat(fd, &st) != 0 || st.st_nlink > 1) {
    dbase::io::files().close(fd);
    errno = EMLINK;
    return false;
  }
  std::string entry(text);
  entry += "\r\n";
  const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  return dbase::io::files().close(fd) == 0 && written;
}

}  // namespace

bool writeErrorLog(std::string_view text) {
  const std::string folder = dbSupportPolicy().logFolder();
  if (appendEntry(resolvePath(folder + "ERROR.TXT"), text)) return true;
  // A data folder that is missing or refuses the file: the entry goes where it
  // goes before that folder is known, so that it is not lost.
  return !folder.empty() && appendEntry(resolvePath("ERROR.TXT"), text);
}
