// file_failures.h - what the system said when one of Mendrel's files could not
// be opened or written, so that a termination can name the file, the reason
// and what to do about it, where the engine's own report only says "A file
// could not be written".
//
// FileFailureWitness stands in the engine's one door to its files
// (dbase::io::files()) and hands every call on to the file system that was
// there before it; it only remembers the last call the system refused. Lock
// calls are left out: a lock that is busy is waited for, not a failure.
#pragma once

#include "io/file_system.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace mendrel {

struct FileFailure {
  enum class Call { open, openForWriting, read, write, flush, truncate, rename, remove, close };
  Call call = Call::open;
  std::string path;  // as the engine named the file
  int error = 0;     // errno
};

class FileFailureWitness : public dbase::io::FileSystem {
 public:
  // Hands every call on to `next` (the file system installed before it).
  explicit FileFailureWitness(dbase::io::FileSystem& next) : next_(next) {}

  // The last refused call since the last forget(); nullopt when none was.
  const std::optional<FileFailure>& last() const { return last_; }
  // Called when an operation starts: a failure seen before it is not its own.
  void forget() { last_.reset(); }

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  ssize_t pwritev(int fd, const iovec* blocks, int count, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int fstat(int fd, struct stat* st) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int lock(int fd, int command, struct flock* range) override;

 private:
  // Notes the refusal (errno unchanged) and passes the result through.
  template <typename Result>
  Result seen(Result result, FileFailure::Call call, const std::string& path);
  std::string pathOf(int fd) const;

  dbase::io::FileSystem& next_;
  std::map<int, std::string> paths_;  // open descriptors and their files
  std::optional<FileFailure> last_;
};

// Installs a witness over the current file system for the life of the object.
class ScopedFileFailureWitness {
 public:
  ScopedFileFailureWitness() : witness_(dbase::io::files()), scope_(witness_) {}
  FileFailureWitness& witness() { return witness_; }

 private:
  FileFailureWitness witness_;
  dbase::io::ScopedFileSystem scope_;
};

}  // namespace mendrel
