/*
 * Passes file calls to the wrapped file system and, when one returns a negative result, keeps its
 * kind, path and errno as the last failure. Later calls carry only a descriptor, so a successful
 * open files the path under it for them to look up. fstat and lock are handed on unrecorded. A
 * success does not erase an earlier failure.
 */
#include "file_failures.h"

#include <cerrno>

namespace mendrel {

template <typename Result>
Result FileFailureWitness::seen(Result result, FileFailure::Call call, const std::string& path) {
  if (result < 0) {
    // Read before the copy and put back after it, since building the path string may itself change
    // errno.
    const int error = errno;
    last_ = FileFailure{call, path, error};
    errno = error;
  }
  return result;
}

std::string FileFailureWitness::pathOf(int fd) const {
  const auto it = paths_.find(fd);
  // A descriptor that was not opened through this witness gives an empty path; its failure is
  // still recorded.
  return it == paths_.end() ? std::string() : it->second;
}

int FileFailureWitness::open(const char* path, int flags, mode_t mode) {
  const int fd = next_.open(path, flags, mode);
  // O_CREAT counts as writing even with O_RDONLY, because creating a file changes its folder.
  const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
  if (fd >= 0) {
    paths_[fd] = path;
    return fd;
  }
  return seen(fd, writing ? FileFailure::Call::openForWriting : FileFailure::Call::open, path);
}

int FileFailureWitness::close(int fd) {
  // Path and entry are taken out before the close: the system may give the same number to the next
  // file opened.
  const std::string path = pathOf(fd);
  paths_.erase(fd);
  return seen(next_.close(fd), FileFailure::Call::close, path);
}

ssize_t FileFailureWitness::pread(int fd, void* buffer, size_t size, off_t offset) {
  return seen(next_.pread(fd, buffer, size, offset), FileFailure::Call::read, pathOf(fd));
}

ssize_t FileFailureWitness::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return seen(next_.pwrite(fd, buffer, size, offset), FileFailure::Call::write, pathOf(fd));
}

ssize_t FileFailureWitness::pwritev(int fd, const iovec* blocks, int count, off_t offset) {
  return seen(next_.pwritev(fd, blocks, count, offset), FileFailure::Call::write, pathOf(fd));
}

int FileFailureWitness::fsync(int fd) { return seen(next_.fsync(fd), FileFailure::Call::flush, pathOf(fd)); }

int FileFailureWitness::ftruncate(int fd, off_t size) {
  return seen(next_.ftruncate(fd, size), FileFailure::Call::truncate, pathOf(fd));
}

int FileFailureWitness::fstat(int fd, struct stat* st) { return next_.fstat(fd, st); }

int FileFailureWitness::rename(const char* from, const char* to) {
  return seen(next_.rename(from, to), FileFailure::Call::rename, to);
}

int FileFailureWitness::unlink(const char* path) {
  return seen(next_.unlink(path), FileFailure::Call::remove, path);
}

int FileFailureWitness::lock(int fd, int command, struct flock* range) { return next_.lock(fd, command, range); }

}  // namespace mendrel
