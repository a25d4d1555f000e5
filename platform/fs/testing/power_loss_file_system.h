// power_loss_file_system.h - a fault-injecting file system whose power loss
// also drops folder changes, for tests of anything that replaces files.
//
// On top of FaultFileSystem (failing write-type calls, dropping file contents
// not yet synced), it remembers every file created, renamed over or removed
// until an fsync of the folder that holds the name; powerLoss() undoes those
// changes, newest first, and then the unsynced writes, so the folder looks as
// a disk would after the machine lost power. A file renamed while it held
// unsynced writes loses them under its new name too.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/fault_file_system.h"

namespace okv::files::testing {

class PowerLossFileSystem : public dbase::io::FaultFileSystem {
 public:
  // Starts (or stops) remembering unsynced contents and folder changes.
  void trackUnsynced(bool on);
  void powerLoss();

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  int fsync(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  ssize_t pwritev(int fd, const iovec* blocks, int count, off_t offset) override;
  int ftruncate(int fd, off_t size) override;

 private:
  struct FolderChange {
    enum class Kind { created, renamed, removed } kind;
    std::string folder;      // the folder whose flush makes the change last
    std::string path;        // created or removed file; rename target
    std::string renamedFrom; // rename source
    bool hadOld = false;     // renamed over or removed an existing file
    std::vector<char> oldBytes;
    mode_t oldMode = 0644;
    bool unsyncedWrites = false;  // renamed: the file held writes not yet synced
  };
  struct Move {
    std::string from, to;
  };
  void noteWrite(int fd);

  bool tracking_ = false;
  std::map<int, std::string> folders_;  // open descriptors of folders
  std::map<int, std::string> paths_;    // open descriptors of files
  std::set<std::string> unsynced_;      // names of files with writes not yet synced
  std::vector<Move> lastingMoves_;      // flushed renames of files with unsynced writes
  std::vector<FolderChange> changes_;
};

}  // namespace okv::files::testing
