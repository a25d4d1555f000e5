#include "ExclusiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs/held_file.h"

namespace fennick {
namespace {

int systemOpen(const char* path, int flags) { return ::open(path, flags); }

OpenCall& openCall() {
  static OpenCall call = systemOpen;
  return call;
}

}  // namespace

void setOpenCallForTest(OpenCall call) { openCall() = call ? call : systemOpen; }

void setProcessFolderForTest(const std::string& folder) { okv::files::setProcessFolderForTest(folder); }

bool otherProcessHasOpen(const std::string& path) { return okv::files::otherProcessHasOpen(path); }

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
