// file_system.h - the one door through which the engine reaches its files.
//
// Every open, read, write, flush, truncate, rename, unlink and byte-range
// lock of a DBF, DBT or MDX file (and of the index's sort scratch files) goes
// through the FileSystem installed for the process. The default passes each
// call straight to the operating system; tests install one that fails chosen
// calls (fault_file_system.h) to prove that a failed write never leaves a
// table and its index disagreeing.
//
// The calls keep the POSIX contract: -1 with errno set on failure.
//
// Opening follows one rule, because a data folder is shared by every staff
// account and the programs may run as root, so anything in it may have been
// planted by someone else: the last component of a name is never followed
// when it is a symbolic link (ELOOP), and only a regular file is ever
// returned – a folder, pipe, device or socket is refused (kNotPlainFile)
// before anything could block on it. A file meant to be new is asked for
// with O_CREAT|O_EXCL, so a name already taken is never written through.
// Folders are opened only with O_DIRECTORY (to flush their entries).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct iovec;
struct flock;
struct stat;

namespace dbase::io {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
  virtual ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset);
  virtual ssize_t pwritev(int fd, const iovec* blocks, int count, off_t offset);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, off_t size);
  virtual int fstat(int fd, struct stat* st);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  // fcntl with a lock command (F_OFD_SETLK, F_OFD_GETLK, ...).
  virtual int lock(int fd, int command, struct flock* range);
};

// errno of an open refused because the name is not a regular file.
inline constexpr int kNotPlainFile = EMEDIUMTYPE;
// Why an open failed, in words a user can act on (the rule above included).
const char* openErrorText(int error);

// The file system in use; the operating system's unless a test installed another.
FileSystem& files();

// Installs a file system for the life of this object: tests, or a program that
// watches its own file calls (one that hands each call on to the one before it).
// Not thread-safe against engine calls running meanwhile.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Whole-buffer positioned I/O on top of files(); EINTR is retried.
// readFully returns the bytes read (short at end of file) or -1.
long long readFully(int fd, void* buffer, size_t size, uint64_t offset);
// false (errno set) when the system refused part of the write; a part may have been written.
bool writeFully(int fd, const void* buffer, size_t size, uint64_t offset);
// Puts what was written to the file at `path` on disk; 0, or -1 with errno.
int syncFile(const char* path);
// Makes the names in `folder` ("" for the current one) durable: a file created,
// renamed or removed there stays so across a loss of power once this returns 0;
// -1 with errno.
int syncFolder(const char* folder);
// syncFolder of the folder that holds `path`.
int syncFolderOf(const char* path);

}  // namespace dbase::io
