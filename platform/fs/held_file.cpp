#include "platform/fs/held_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace okv::files {
namespace {

std::string& processFolder() {
  static std::string folder = "/proc";
  return folder;
}

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// A conflicting record or OFD lock anywhere in the file, even beyond its end
// (where engines often lock), as another process would meet it.
std::optional<std::string> recordLock(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of every possible offset
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
  if (probe.l_pid > 0) return "locked by process " + std::to_string(probe.l_pid);
  return std::string("locked by another program");
}

// flock locks are invisible to F_OFD_GETLK; try to take one without waiting
// and give it back at once.
std::optional<std::string> wholeFileLock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return std::nullopt;
  }
  if (errno == EWOULDBLOCK) return std::string("locked by another program");
  return std::nullopt;
}

bool descriptorsInclude(const std::string& fdFolder, dev_t dev, ino_t ino) {
  DIR* dir = ::opendir(fdFolder.c_str());
  if (!dir) return false;
  bool holds = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isNumber(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;  // follows the descriptor's link
    if (st.st_dev == dev && st.st_ino == ino) {
      holds = true;
      break;
    }
  }
  ::closedir(dir);
  return holds;
}

}  // namespace

std::optional<std::string> whyFileIsHeld(const std::string& path) {
  std::optional<std::string> reason;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    reason = recordLock(fd);
    if (!reason) reason = wholeFileLock(fd);
    ::close(fd);
  }
  if (reason) return reason;
  // Opening for writing without truncating changes nothing, and is refused
  // for a program that is running.
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (writer >= 0)
    ::close(writer);
  else if (errno == ETXTBSY)
    return std::string("a running program");
  return std::nullopt;
}

bool otherProcessHasOpen(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  DIR* proc = ::opendir(processFolder().c_str());
  if (!proc) return false;
  const long self = static_cast<long>(::getpid());
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (!isNumber(entry->d_name) || std::strtol(entry->d_name, nullptr, 10) == self) continue;
    if (descriptorsInclude(processFolder() + "/" + entry->d_name + "/fd", target.st_dev, target.st_ino)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

void setProcessFolderForTest(const std::string& folder) { processFolder() = folder.empty() ? "/proc" : folder; }

}  // namespace okv::files
