/*
 * Forwards file calls to the operating system through one replaceable object and builds
 * whole-buffer and sync helpers on top. The helpers go through files(), so an installed
 * replacement sees their calls as well. Among the forwarders only open has rules of its own: it
 * refuses what is not a plain file, except for folder opens, which skip those checks.
 * ScopedFileSystem swaps the shared pointer and later puts back the one it found, so nested
 * objects must end in reverse order.
 */
#include "file_system.h"

#include "folder_file_system.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace dbase::io {

int FileSystem::open(const char* path, int flags, mode_t mode) {
  if (flags & O_DIRECTORY) return ::open(path, flags, mode);
  // Non-blocking, so that a pipe planted under a table's name cannot hold
  // the open; regular files ignore the flag, and it is taken off again.
  // On a file system whose client caches pages the engine cannot make
  // coherent, every read and write goes to the server.
  if (folderFileSystemOf(path).directIo) flags |= O_DIRECT;
  const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st {};
  // The check is made on the open descriptor rather than the name, so it describes the very file
  // that is returned even if the name changes meanwhile.
  const int why = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : kNotPlainFile;
  if (why != 0) {
    ::close(fd);
    // Set after the close, which could overwrite errno.
    errno = why;
    return -1;
  }
  // A caller that asked for O_NONBLOCK itself keeps it.
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

const char* openErrorText(int error) {
  switch (error) {
    case ELOOP:
      return "it is a symbolic link, and links in a data folder are never followed";
    case kNotPlainFile:
      return "it is not a plain file but a folder, pipe or device";
    default:
      return std::strerror(error);
  }
}
int FileSystem::close(int fd) {
  return ::close(fd);
}
ssize_t FileSystem::pread(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
ssize_t FileSystem::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return ::pwrite(fd, buffer, size, offset);
}
ssize_t FileSystem::pwritev(int fd, const iovec* blocks, int count, off_t offset) {
  return ::pwritev(fd, blocks, count, offset);
}
int FileSystem::fsync(int fd) {
  return ::fsync(fd);
}
int FileSystem::ftruncate(int fd, off_t size) {
  return ::ftruncate(fd, size);
}
int FileSystem::fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int FileSystem::rename(const char* from, const char* to) {
  return std::rename(from, to);
}
int FileSystem::unlink(const char* path) {
  return ::unlink(path);
}
int FileSystem::lock(int fd, int command, struct flock* range) {
  return ::fcntl(fd, command, range);
}

namespace {
FileSystem osFiles;
FileSystem* current = &osFiles;
}  // namespace

FileSystem& files() {
  return *current;
}

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(current) {
  current = &replacement;
}
ScopedFileSystem::~ScopedFileSystem() {
  current = previous_;
}

long long readFully(int fd, void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t n = files().pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: asking for 100 bytes at offset 0 of a 60-byte file returns 60, whereas an error
    // returns -1 even after some bytes have arrived.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

bool writeFully(int fd, const void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < size) {
    const ssize_t n = files().pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress leaves no errno of its own, and retrying it could loop for
      // ever, so it is reported as EIO.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Opens path through files() and syncs it; errno is fsync's when that fails.
int syncOpened(const char* path, int flags) {
  const int fd = files().open(path, flags | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int r = files().fsync(fd);
  // Closing could change errno, which callers read to learn why the fsync failed.
  const int saved = errno;
  files().close(fd);
  errno = saved;
  return r;
}

}  // namespace

int syncFile(const char* path) {
  return syncOpened(path, O_RDONLY);
}

int syncFolder(const char* folder) {
  return syncOpened(*folder ? folder : ".", O_RDONLY | O_DIRECTORY);
}

int syncFolderOf(const char* path) {
  std::string folder(path);
  const size_t slash = folder.find_last_of('/');
  // "data/a.dbf" gives "data", "a.dbf" gives "." and "/a.dbf" gives "/", where a plain cut at the
  // slash would leave an empty name.
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  return syncFolder(folder.c_str());
}

}  // namespace dbase::io
