#include "ExclusiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "io/file_system.h"
#include "platform/fs/held_file.h"

namespace fennick {
namespace {

// Through the engine's file layer: a link under the table's name is never
// followed, and a pipe or folder there is refused without being waited on.
int systemOpen(const char* path, int flags) { return dbase::io::files().open(path, flags, 0); }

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
  if (fd_ >= 0) dbase::io::files().close(fd_);  // closing the descriptor drops its lock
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
    if (errno_ == ELOOP || errno_ == dbase::io::kNotPlainFile || errno_ == ENXIO) return Result::NotPlainFile;
    return Result::NoAccess;
  }
  // Written in place, a file with a second name would change under that
  // name too, wherever it lies.
  struct stat st {};
  if (dbase::io::files().fstat(fd, &st) == 0 && st.st_nlink > 1) {
    errno_ = EMLINK;
    dbase::io::files().close(fd);
    return Result::NotPlainFile;
  }
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of every possible offset, lock areas beyond EOF included
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    errno_ = errno;
    dbase::io::files().close(fd);
    return Result::InUse;
  }
  if (otherProcessHasOpen(path)) {
    errno_ = EBUSY;
    dbase::io::files().close(fd);
    return Result::InUse;
  }
  fd_ = fd;
  return Result::Opened;
}

}  // namespace fennick
