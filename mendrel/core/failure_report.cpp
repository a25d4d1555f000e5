/*
 * Turns a file failure into one sentence for the user: which file or folder, what could not be
 * done, the system's reason and the next step. failureDetails words a failure already witnessed,
 * or else asks probe to look for one in the data folder as it is now; both end in sentence, which
 * takes its advice from nextStep. writeAccessProblem works apart from this, testing the folder and
 * the table files for write access, and shares accessAdvice with it.
 */
#include "failure_report.h"

#include "io/folder_file_system.h"
#include "table/table_paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace mendrel {
namespace {

namespace fs = std::filesystem;

// A path as the technician finds it: a link followed to where it leads.
std::string shown(const std::string& path) {
  // canonical needs the whole path to exist, so it fails for a missing file or a link that leads
  // nowhere. The steps below then name the link's target, or give the plain path when it is no
  // link.
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  if (!error) return real.string();
  // Trailing slashes go first, because "name/" would make the system follow the link instead of
  // reading it.
  std::string plain = path;
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  const fs::path target = fs::read_symlink(plain, error);
  return error ? plain : plain + " (a link to " + target.string() + ")";
}

std::string userName() {
  // The effective user is the one the access checks below test, so the advice names the same
  // account.
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "this account";
}

bool inGroup(gid_t group) {
  // getgroups need not include the effective group, so that one is compared separately.
  if (getegid() == group) return true;
  // A size of 0 only asks for the number of groups; the second call fills a list of that length.
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0 && getgroups(count, groups.data()) == count) {
    for (const gid_t g : groups) {
      if (g == group) return true;
    }
  }
  return false;
}

const char* doing(FileFailure::Call call) {
  switch (call) {
    case FileFailure::Call::open: return "could not be opened";
    case FileFailure::Call::openForWriting: return "could not be opened for writing";
    case FileFailure::Call::read: return "could not be read";
    case FileFailure::Call::write:
    case FileFailure::Call::truncate: return "could not be written";
    case FileFailure::Call::flush: return "could not be saved to disk";
    case FileFailure::Call::rename: return "could not be put in place";
    case FileFailure::Call::remove: return "could not be removed";
    case FileFailure::Call::close: return "could not be closed";
  }
  return "could not be used";
}

// Opening can fail with kNotPlainFile, a code of the io layer, so its own text function words
// those failures; strerror words the others.
std::string reason(const FileFailure& f) {
  const bool opening = f.call == FileFailure::Call::open || f.call == FileFailure::Call::openForWriting;
  return opening ? dbase::io::openErrorText(f.error) : std::strerror(f.error);
}

// The slash is kept: "/data/ICD-10.DBF" gives "/data/", and a file directly under the root gives
// "/" rather than an empty name. A name without a slash gives ".".
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Chooses the advice by the error code alone, except that a missing file is told apart from a
// missing folder. An empty result means there is no advice, and sentence then leaves out "Next:".
std::string nextStep(const FileFailure& f, const std::string& dataFolder) {
  const std::string folder = shown(f.path.empty() ? dataFolder : folderOf(f.path));
  switch (f.error) {
    case ENOSPC:
    case EDQUOT:
      return "free space on the disk that holds " + folder + ", then try again";
    case EACCES:
    case EPERM:
      return accessAdvice(folder);
    case EROFS:
      return "the disk that holds " + folder + " is mounted read-only: have it mounted for writing";
    case EIO:
      return "the disk reported a fault: have it checked, then run 'fix data files'";
    case ELOOP:
    case dbase::io::kNotPlainFile:
      return "have the technician remove what stands under that name and restore the table from a backup";
    case ENOENT:
    case ENOTDIR:
      // When the folder itself is gone, restoring one file would not help, so the advice covers
      // the whole folder.
      if (f.path == dataFolder || !fs::is_directory(folderOf(f.path)))
        return "restore the data folder " + shown(dataFolder) +
               " from a backup, or reinstall the package to make it anew with the original tables";
      return "restore it from a backup; without one, reinstalling the package puts the original table there";
    default:
      return "";
  }
}

// A failed flush of /data/ICD-10.DBF with ENOSPC reads "File /data/ICD-10.DBF could not be saved
// to disk: No space left on device. Next: free space on the disk that holds /data, then try
// again." The path counts as a folder only when it equals dataFolder character for character.
std::string sentence(const FileFailure& f, const std::string& dataFolder) {
  const bool folder = f.path == dataFolder;
  std::string text = std::string(folder ? "Folder " : "File ") + shown(f.path) + " " + doing(f.call) + ": " +
                     reason(f) + ".";
  if (const std::string step = nextStep(f, dataFolder); !step.empty()) text += " Next: " + step + ".";
  return text;
}

// What the folder and the table look like now, for a failure the engine's
// files did not witness (a table that is not there is never opened at all).
std::optional<FileFailure> probe(const std::string& dataFolder, const std::string& table, bool needsIndex,
                                 bool writing) {
  // The checks run from the folder to the table, its index, the access rights and the disk space,
  // so the first one to fail is reported and later ones may rely on those before.
  struct stat st {};
  if (::stat(dataFolder.c_str(), &st) != 0) return FileFailure{FileFailure::Call::open, dataFolder, errno};
  if (!S_ISDIR(st.st_mode)) return FileFailure{FileFailure::Call::open, dataFolder, ENOTDIR};
  // The folder must end with a slash, since the table name is added directly.
  const std::string wanted = dataFolder + table + ".DBF";
  const std::string file = dbase::findIgnoringCase(wanted);
  if (file.empty()) return FileFailure{FileFailure::Call::open, wanted, ENOENT};
  // The mapping table opens without its production index, but is of no use
  // without the tags in it.
  if (needsIndex && dbase::findIgnoringCase(dbase::withExtension(file, ".MDX")).empty())
    return FileFailure{FileFailure::Call::open, dbase::withExtension(file, ".MDX"), ENOENT};
  const int mode = writing ? R_OK | W_OK : R_OK;
  // AT_EACCESS tests the effective user and group, as a real open would; without it the real ones
  // would be tested.
  if (::faccessat(AT_FDCWD, file.c_str(), mode, AT_EACCESS) != 0)
    return FileFailure{writing ? FileFailure::Call::openForWriting : FileFailure::Call::open, file, errno};
  if (writing) {
    struct statvfs disk {};
    // f_bavail counts the blocks open to ordinary users, so it can be 0 while blocks reserved for
    // root remain. If statvfs itself fails, nothing is reported.
    if (::statvfs(dataFolder.c_str(), &disk) == 0 && disk.f_bavail == 0)
      return FileFailure{FileFailure::Call::write, file, ENOSPC};
  }
  return std::nullopt;
}

}  // namespace

std::string accessAdvice(const std::string& folder) {
  struct stat st {};
  // Joining the group helps only if the group may write and this process is not yet in it. In
  // other cases, or when the group has no name entry, the general advice follows.
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0 && !inGroup(st.st_gid)) {
    if (const group* g = getgrgid(st.st_gid)) {
      const std::string user = userName();
      // A running session keeps the groups it got at login, so the new membership counts only
      // after logging in again.
      return "have the technician add " + user + " to the group " + g->gr_name + " (adduser " + user + " " +
             g->gr_name + "), then log in again";
    }
  }
  return "give this account write access to " + folder;
}

std::string failureDetails(std::int16_t errorNumber, const std::string& dataFolder,
                           const std::optional<FileFailure>& seen) {
  // A witnessed failure comes first, as the folder may look different by now.
  if (seen) return sentence(*seen, dataFolder);
  if (dataFolder.empty() || errorNumber == 2026) return "";
  // The engine refuses to write tables on a file system that cannot share
  // them; no file call failed, so the folder's kind says why.
  if (const dbase::io::FolderFileSystem& fs = dbase::io::folderFileSystemOf(dataFolder);
      !fs.problem.empty() && !dbase::io::unsafeSharingAllowedByEnvironment())
    return dbase::io::sharingRefusal(dataFolder, fs);
  // The region table's own numbers; every other one concerns the mapping table.
  const bool regions = errorNumber >= 2028 && errorNumber <= 2031;
  // Opening and reading need the files; the maintenance numbers write them.
  const bool writing = errorNumber != 2027 && !regions && errorNumber != 2032 && errorNumber != 2034 &&
                       errorNumber != 2035;
  // For example, 2030 checks ICDCAT-10 for reading without an index, 2034 checks ICD-10 and its
  // index for reading, and 2033 checks the same two with write access and disk space as well.
  const auto found = probe(dataFolder, regions ? "ICDCAT-10" : "ICD-10", !regions, writing);
  return found ? sentence(*found, dataFolder) : "";
}

std::vector<std::string> tableFilesOf(DATA4 table) {
  std::vector<std::string> files;
  if (table == nullptr) return files;
  const std::string dbf = d4fileName(table);
  files.push_back(dbf);
  for (const char* extension : {".MDX", ".DBT"}) {
    // The companions are looked up without regard to case and listed only if found, so a table
    // without a memo file causes no false refusal later.
    if (std::string other = dbase::findIgnoringCase(dbase::withExtension(dbf, extension)); !other.empty())
      files.push_back(std::move(other));
  }
  return files;
}

std::string writeAccessProblem(const std::string& dataFolder, const std::vector<std::string>& tableFiles) {
  auto refused = [](const std::string& path) {
    // Gives errno at once as the result, before another call can overwrite it; 0 means writing is
    // allowed.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
  };
  std::string what = dataFolder;
  int error = refused(dataFolder);
  // Stops at the first refusal, which leaves in what the path that error belongs to. The files are
  // not tested if the folder already refused.
  for (size_t i = 0; error == 0 && i < tableFiles.size(); ++i) {
    what = tableFiles[i];
    error = refused(what);
  }
  if (error == 0) return "";
  const std::string folder = shown(dataFolder);
  std::string text = "Lookups only: this account cannot change " + shown(what) + " (" + std::strerror(error) +
                     "), so adding, editing and deleting diagnoses is off. To change the list, ";
  // On a read-only disk no group or permission would help, so the advice is about the mount
  // instead.
  text += error == EROFS ? "have the disk that holds " + folder + " mounted for writing" : accessAdvice(folder);
  return text + ".";
}

}  // namespace mendrel
