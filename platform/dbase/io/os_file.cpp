/*
 * Wraps one POSIX file descriptor and turns system call results into Status values. open() sets
 * the descriptor and the write flag together, close() resets both, and moves hand both over, so an
 * object either owns a descriptor or holds -1. writeAt() and truncate() check the flag before they
 * reach the system.
 */
#include "io/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "io/file_system.h"

namespace dbase {

OsFile::~OsFile() {
  close();
}

OsFile::OsFile(OsFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writable_(std::exchange(other.writable_, false)) {}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  // Without this test a self-move would close the object's own descriptor and be left holding -1.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
  }
  return *this;
}

Status OsFile::open(const std::string& path, Mode mode) {
  // Whatever was open is released first, so after a failed open the object is closed, not still on
  // its former file.
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::readOnly:
      flags |= O_RDONLY;
      break;
    case Mode::readWrite:
      flags |= O_RDWR;
      break;
    case Mode::createNew:
      // O_EXCL makes an existing name fail with EEXIST, which comes back as Status::exists.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case Mode::createTruncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int fd = io::files().open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return Status::notFound;
    if (errno == EEXIST) return Status::exists;
    if (errno == EACCES || errno == EROFS || errno == EPERM) return Status::readOnly;
    if (errno == ELOOP || errno == io::kNotPlainFile) return Status::notPlainFile;
    return Status::ioError;
  }
  fd_ = fd;
  writable_ = mode != Mode::readOnly;
  return Status::ok;
}

void OsFile::close() {
  if (fd_ >= 0) io::files().close(fd_);
  // With -1 stored, a second close(), such as the destructor's, does nothing.
  fd_ = -1;
  writable_ = false;
}

long long OsFile::readAt(uint64_t offset, void* buffer, size_t size) const {
  return io::readFully(fd_, buffer, size, offset);
}

Status OsFile::writeAt(uint64_t offset, const void* buffer, size_t size) {
  if (!writable_) return Status::readOnly;
  return io::writeFully(fd_, buffer, size, offset) ? Status::ok : Status::ioError;
}

Status OsFile::truncate(uint64_t size) {
  if (!writable_) return Status::readOnly;
  return io::files().ftruncate(fd_, static_cast<off_t>(size)) == 0 ? Status::ok : Status::ioError;
}

long long OsFile::size() const {
  struct stat st {};
  if (io::files().fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

Status OsFile::sync() {
  return io::files().fsync(fd_) == 0 ? Status::ok : Status::ioError;
}

void OsFile::startWriteback() {
#ifdef __linux__
  // Offset 0 with length 0 covers the whole file. The result is dropped because this is only a
  // head start; sync() is still what reports whether the data was written.
  if (fd_ >= 0 && writable_) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace dbase
