/*
 * Remembers the last file operation that failed and words it for the user. FileWitness stands in
 * front of another file layer, next_, hands each call on and keeps the step, path and errno of a
 * failure; lastFileProblem fetches that record when a witness is the installed layer. problemLine
 * then joins the path, the reason from reasonText and the advice from nextStep, which looks at the
 * disk, the folder's rights and the account. One mutex guards last_ and paths_, and it is not held
 * while next_ works.
 */
#include "FileProblems.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStorageInfo>
#include <QString>

#include <cctype>
#include <cerrno>
#include <vector>

namespace fennick {

std::optional<FileProblem> FileWitness::last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

void FileWitness::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_.reset();
}

void FileWitness::note(FileProblem::Step step, std::string path, int error, std::string target) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = FileProblem{step, std::move(path), std::move(target), error};
  }
  // Set again last, because the locking and string work above may change errno and the caller
  // still reads it to learn why its call failed.
  errno = error;
}

// Gives a copy, so the lock is free again before note takes the same mutex. A descriptor not
// opened through this witness gives an empty path, which problemLine words as "A file".
std::string FileWitness::pathOf(int fd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = paths_.find(fd);
  return found == paths_.end() ? std::string() : found->second;
}

int FileWitness::open(const char* path, int flags, mode_t mode) {
  const int fd = next_.open(path, flags, mode);
  if (fd < 0) {
    const int error = errno;
    // A name that is not there is how the engine learns that a table has
    // no index or memo file: a failure only when the file was to be made.
    const bool creating = (flags & O_CREAT) != 0;
    if (error == ENOENT && !creating) return fd;
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    // Creating outranks writing: O_RDWR with O_CREAT is noted as create, O_RDWR alone as
    // openForWriting, O_RDONLY as open.
    note(creating ? FileProblem::Step::create : writing ? FileProblem::Step::openForWriting : FileProblem::Step::open,
         path, error);
    return fd;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  paths_[fd] = path;
  return fd;
}

int FileWitness::close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgotten before the real close: once the descriptor is closed, another thread's open may
    // get the same number, and erasing afterwards would drop that file's path.
    paths_.erase(fd);
  }
  return next_.close(fd);
}

ssize_t FileWitness::pread(int fd, void* buffer, size_t size, off_t offset) {
  const ssize_t n = next_.pread(fd, buffer, size, offset);
  // EINTR means a signal interrupted the call, which can be repeated, so it is not kept as a
  // problem.
  if (n < 0 && errno != EINTR) note(FileProblem::Step::read, pathOf(fd), errno);
  return n;
}

ssize_t FileWitness::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  const ssize_t n = next_.pwrite(fd, buffer, size, offset);
  if (n < 0 && errno != EINTR) note(FileProblem::Step::write, pathOf(fd), errno);
  return n;
}

ssize_t FileWitness::pwritev(int fd, const iovec* blocks, int count, off_t offset) {
  const ssize_t n = next_.pwritev(fd, blocks, count, offset);
  if (n < 0 && errno != EINTR) note(FileProblem::Step::write, pathOf(fd), errno);
  return n;
}

int FileWitness::fsync(int fd) {
  const int r = next_.fsync(fd);
  if (r != 0) note(FileProblem::Step::flush, pathOf(fd), errno);
  return r;
}

int FileWitness::ftruncate(int fd, off_t size) {
  const int r = next_.ftruncate(fd, size);
  if (r != 0) note(FileProblem::Step::write, pathOf(fd), errno);
  return r;
}

int FileWitness::fstat(int fd, struct stat* st) { return next_.fstat(fd, st); }

int FileWitness::rename(const char* from, const char* to) {
  const int r = next_.rename(from, to);
  if (r != 0) note(FileProblem::Step::rename, from, errno, to);
  return r;
}

int FileWitness::unlink(const char* path) {
  const int r = next_.unlink(path);
  // Removing what is already gone is how a clean-up checks its work.
  if (r != 0 && errno != ENOENT) note(FileProblem::Step::remove, path, errno);
  return r;
}

// A refused lock is handed back without a note, as is a failed fstat, so last_ still holds
// whatever failed before.
int FileWitness::lock(int fd, int command, struct flock* range) { return next_.lock(fd, command, range); }

// Null when the installed layer is of another kind; lastFileProblem then reports nothing and
// forgetFileProblems does nothing.
FileWitness* currentWitness() { return dynamic_cast<FileWitness*>(&dbase::io::files()); }

// A later success does not clear the record. To tie a problem to one operation, call
// forgetFileProblems before starting it.
std::optional<FileProblem> lastFileProblem() {
  const FileWitness* witness = currentWitness();
  return witness ? witness->last() : std::nullopt;
}

void forgetFileProblems() {
  if (FileWitness* witness = currentWitness()) witness->forget();
}

// Keeps the final slash: /srv/data/A.DBF gives /srv/data/, and a bare A.DBF gives ./ for the
// current folder.
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string accountName() {
  // The effective user is the one the system checks file access against, so that is the account
  // the advice has to name.
  const uid_t uid = ::geteuid();
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  // A return of 0 with found still null means the user has no entry. The name lies inside buffer
  // and is copied into the result before buffer goes.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

namespace {

std::string groupName(gid_t gid) {
  group entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

bool inGroup(gid_t gid) {
  // Asked separately, since getgroups need not include the effective group in its list.
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// The folder's own name, without a final separator (but "/" stays "/").
std::string bare(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string diskOf(const std::string& path) {
  // The nearest folder that is there: the file itself may be what is missing.
  QString at = QString::fromStdString(path.empty() ? std::string(".") : path);
  QStorageInfo disk(at);
  // Climbs one folder at a time: if /srv/data/new is missing, /srv/data is tried, then /srv, then
  // "/". A relative name with no slash left ends the climb, and the general wording below is used.
  while (!disk.isValid() && at.contains('/') && at != "/") {
    at = at.left(at.lastIndexOf('/'));
    if (at.isEmpty()) at = "/";
    disk = QStorageInfo(at);
  }
  if (!disk.isValid()) return "the disk that holds " + path;
  const std::string device = QString::fromUtf8(disk.device()).toStdString();
  const std::string mount = disk.rootPath().toStdString();
  return (device.empty() ? std::string("the disk") : device) + " (the disk mounted at " + mount + ")";
}

std::string writeAccessAdvice(const std::string& folder) {
  const std::string name = bare(folder);
  struct stat st {};
  // Joining the group helps only if the group may write, the account is not yet in it, and the
  // account does not own the folder, because for an owner the system goes by the owner's bits and
  // ignores the group's.
  if (::stat(name.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0 && st.st_uid != ::geteuid() &&
      !inGroup(st.st_gid)) {
    const std::string group = groupName(st.st_gid);
    return "add " + accountName() + " to the group " + group + " (as root: adduser " + accountName() + " " + group +
           ") and log in again";
  }
  return "give " + accountName() + " write access to " + name;
}

int folderWriteError(const std::string& folder) {
  const std::string name = bare(folder.empty() ? std::string(".") : folder);
  // Changing the entries of a folder takes both write and search permission. AT_EACCESS makes the
  // check use the effective user and group instead of the real ones.
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
  return errno;
}

std::string nextStep(int error, const std::string& path, bool isFolder) {
  // For /srv/data/A.DBF this is /srv/data, for a bare A.DBF it is ".".
  const std::string folder = isFolder ? bare(path) : bare(folderOf(path));
  switch (error) {
    case ENOSPC:
      return "Free space on " + diskOf(folder) + ", then try again.";
    case EDQUOT:
      return "The disk quota of " + accountName() + " on " + diskOf(folder) +
             " is used up: free some of its space there, or ask for a larger quota, then try again.";
    case EACCES:
    case EPERM: {
      // Making, renaming and removing files needs the folder; changing one
      // needs the file.
      if (isFolder || folderWriteError(folder) != 0) {
        std::string advice = writeAccessAdvice(folder);
        // The advice starts in lower case so that it can also stand inside a sentence. It is never
        // empty, and the cast is needed because toupper is undefined for negative char values.
        advice[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(advice[0])));
        return advice + ", then try again.";
      }
      return "Give " + accountName() + " write access to " + path + ", or repair the table as its owner or as root.";
    }
    case EROFS:
      return diskOf(folder) +
             " is mounted read-only: have it mounted for writing, or copy the folder to a disk that can be written, "
             "then try again.";
    case ENOENT:
    case ENOTDIR:
      return "Check that " + (isFolder ? folder : path) +
             " is there (another program may have moved or removed it), then try again.";
    case ELOOP:
      return "Put the file itself under that name, or remove the link, then try again.";
    // Shares the switch with the errno values, so it must be a constant that equals none of the
    // other cases.
    case dbase::io::kNotPlainFile:
    case EISDIR:
    case ENXIO:
      return "Move it out of " + folder + " (only plain files may carry that name), then try again.";
    case EEXIST:
      return "Something else already has that name: move it out of " + folder + ", then try again.";
    case EIO:
      return "The disk reported a fault: check " + diskOf(folder) + " and its connection before trying again.";
    case EBUSY:
    case ETXTBSY:
      return "Close the program that is using it, then try again.";
    case EMLINK:
      return "Make it a file of its own (copy it, and put the copy in its place), then try again.";
    default:
      return "Try again; if it fails again, give this message to support staff.";
  }
}

std::string problemLine(const FileProblem& p) {
  std::string what;
  // Each piece starts with a blank and ends in a colon, to fit between path and reason. There is
  // no default, so a new step needs its own case or the sentence loses its middle.
  switch (p.step) {
    case FileProblem::Step::refused: what = " is not used: "; break;
    case FileProblem::Step::open: what = " could not be opened: "; break;
    case FileProblem::Step::create: what = " could not be created: "; break;
    case FileProblem::Step::openForWriting: what = " could not be opened for writing: "; break;
    case FileProblem::Step::read: what = " could not be read: "; break;
    case FileProblem::Step::write: what = " could not be written: "; break;
    case FileProblem::Step::flush: what = " could not be put on disk: "; break;
    case FileProblem::Step::rename: what = " could not be renamed to " + p.target + ": "; break;
    case FileProblem::Step::remove: what = " could not be removed: "; break;
  }
  const std::string path = p.path.empty() ? std::string("A file") : p.path;
  return path + what + reasonText(p.error) + ". " + nextStep(p.error, p.path);
}

std::string reasonText(int error) {
  // A pipe that nobody reads refuses a non-blocking open for writing so.
  if (error == ENXIO) return dbase::io::openErrorText(dbase::io::kNotPlainFile);
  if (error == kHasOtherNames)
    return "it has more than one name (a hard link), and changing it would change the file under its other names "
           "as well";
  return dbase::io::openErrorText(error);
}

// Nothing is returned only for a file that opens for reading and has a single name; a missing file
// counts as a problem too.
std::optional<FileProblem> ownPlainFileProblem(const std::string& path) {
  auto& io = dbase::io::files();
  const int fd = io.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) {
    const int error = errno;
    const bool refused = error == ELOOP || error == dbase::io::kNotPlainFile;
    return FileProblem{refused ? FileProblem::Step::refused : FileProblem::Step::open, path, {}, error};
  }
  struct stat st {};
  // Asking the open descriptor judges the very file that was opened, even if the name is given to
  // another one meanwhile. A failed fstat yields its errno and step open; a link count of 2 yields
  // kHasOtherNames and step refused. The value is fixed before the close can change errno.
  const int error = io.fstat(fd, &st) != 0 ? errno : st.st_nlink > 1 ? kHasOtherNames : 0;
  io.close(fd);
  if (error == 0) return std::nullopt;
  return FileProblem{error == kHasOtherNames ? FileProblem::Step::refused : FileProblem::Step::open, path, {}, error};
}

}  // namespace fennick
