#include "ExclusiveFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace fennick {
namespace {

int systemOpen(const char* path, int flags) { return ::open(path, flags); }

OpenCall& openCall() {
  static OpenCall call = systemOpen;
  return call;
}

std::string& processFolder() {
  static std::string folder = "/proc";
  return folder;
}

bool samePidDirectory(const char* name, pid_t self) {
  char* end = nullptr;
  const long pid = std::strtol(name, &end, 10);
  return end != name && *end == '\0' && pid == self;
}

bool isNumeric(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool processHolds(const std::string& fdDir, dev_t dev, ino_t ino) {
  DIR* dir = opendir(fdDir.c_str());
  if (!dir) return false;
  bool holds = false;
  while (dirent* entry = readdir(dir)) {
    if (!isNumeric(entry->d_name)) continue;
    struct stat st{};
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) continue;  // follows the fd link
    if (st.st_dev == dev && st.st_ino == ino) {
      holds = true;
      break;
    }
  }
  closedir(dir);
  return holds;
}

}  // namespace

void setOpenCallForTest(OpenCall call) { openCall() = call ? call : systemOpen; }

void setProcessFolderForTest(const std::string& folder) { processFolder() = folder.empty() ? "/proc" : folder; }

bool otherProcessHasOpen(const std::string& path) {
  struct stat target{};
  if (stat(path.c_str(), &target) != 0) return false;
  DIR* proc = opendir(processFolder().c_str());
  if (!proc) return false;
  const pid_t self = getpid();
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (!isNumeric(entry->d_name) || samePidDirectory(entry->d_name, self)) continue;
    if (processHolds(processFolder() + "/" + entry->d_name + "/fd", target.st_dev, target.st_ino)) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

ExclusiveFile::~ExclusiveFile() { close(); }

void ExclusiveFile::close() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops its lock
  fd_ = -1;
}

ExclusiveFile::Result ExclusiveFile::open(const std::string& path) {
  close();
  errno_ = 0;
  const int fd = openCall()(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    errno_ = errno;
    if (errno_ == ENOENT || errno_ == ENOTDIR) return Result::Missing;
    if (errno_ == ETXTBSY) return Result::InUse;
    return Result::NoAccess;
  }
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of every possible offset, lock areas beyond EOF included
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    errno_ = errno;
    ::close(fd);
    return Result::InUse;
  }
  if (otherProcessHasOpen(path)) {
    errno_ = EBUSY;
    ::close(fd);
    return Result::InUse;
  }
  fd_ = fd;
  return Result::Opened;
}

}  // namespace fennick
