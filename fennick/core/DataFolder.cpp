/*
 * Works out which folder holds the tables, starting from the program folder. locateDataFolder
 * looks there for LOCDATA.TXT, reads at most kLocDataLimit bytes of it and lets firstLocDataField
 * pick the folder out of the text; without that file it settles on the program's own data folder.
 * Failures come back inside DataFolderFound, and folderListError tests separately whether a folder
 * can be listed.
 */
#include "DataFolder.h"

#include <dirent.h>

#include <cerrno>

#include "FileNames.h"
#include "io/file_system.h"
#include "platform/fs/name_lookup.h"

namespace fennick {
namespace {

// A pointer to a folder is a line or two; more is not a LOCDATA.TXT.
constexpr std::size_t kLocDataLimit = 64 * 1024;

}  // namespace

std::string firstLocDataField(const std::string& content) {
  std::size_t i = 0;
  while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
  if (i < content.size() && content[i] == '"') {
    // A comma between the quotes belongs to the name: "/srv/a, b/",x gives /srv/a, b/, where the
    // same text without quotes would end at /srv/a.
    const std::size_t close = content.find('"', i + 1);
    if (close == std::string::npos) return content.substr(i + 1);
    return content.substr(i + 1, close - i - 1);
  }
  const std::size_t end = content.find_first_of(",\r\n", i);
  std::string field = content.substr(i, end == std::string::npos ? std::string::npos : end - i);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
  return field;
}

DataFolderFound locateDataFolder(const std::string& programFolder) {
  DataFolderFound found;
  const std::string folder = withTrailingSeparator(programFolder);
  // Whatever carries the name counts: a link or a pipe called LOCDATA.TXT is
  // not a missing LOCDATA.TXT.
  const auto name = okv::files::findIgnoringCase(folder, "LOCDATA.TXT");
  if (!name) {
    found.folder = programFolder + "/data/";
    return found;
  }
  found.locData = folder + *name;
  auto& io = dbase::io::files();
  const int fd = io.open(found.locData.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) {
    const int error = errno;
    const bool refused = error == ELOOP || error == dbase::io::kNotPlainFile;
    // The folder stays empty on this path, so a caller has to look at locDataProblem before using
    // it.
    found.locDataProblem = FileProblem{refused ? FileProblem::Step::refused : FileProblem::Step::open, found.locData,
                                       {}, error};
    return found;
  }
  std::string text(kLocDataLimit, '\0');
  const long long got = dbase::io::readFully(fd, text.data(), text.size(), 0);
  // Taken before the close, which may overwrite errno; it means something only when got is
  // negative.
  const int error = errno;
  io.close(fd);
  if (got < 0) {
    found.locDataProblem = FileProblem{FileProblem::Step::read, found.locData, {}, error};
    return found;
  }
  text.resize(static_cast<std::size_t>(got));
  found.folder = firstLocDataField(text) + "data/";
  return found;
}

std::string findDataFolder(const std::string& programFolder) { return locateDataFolder(programFolder).folder; }

int folderListError(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return errno;
  ::closedir(dir);
  return 0;
}

}  // namespace fennick
