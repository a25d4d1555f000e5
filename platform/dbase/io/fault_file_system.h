// fault_file_system.h - a FileSystem that breaks on request, for tests.
//
// Write-type calls (pwrite, pwritev, fsync, ftruncate, rename) are counted
// from 1; the chosen one fails with EIO or ENOSPC, or as a short write (the
// first half of its bytes reaches the file, then the call fails with ENOSPC).
// A persistent fault fails every write-type call from then on, as a dropped
// network share does. Reads, opens and locks always pass.
//
// Stops: a hook called before each write-type call (with its number) lets a
// test hold the process there – wait for another process to act, or kill
// itself – to show what others see of a writer stopped at that point.
//
// Calls from several threads (a tag build spread over the processors) are
// taken one at a time, each with its count, fault and record as a whole.
//
// Power loss: while tracking, each write and truncate remembers what it
// replaced until its file is synced, and each file created is remembered
// until its folder is synced; powerLoss() puts all of that back (and removes
// those files), so the files look as a disk would after the machine lost power.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "file_system.h"

namespace dbase::io {

enum class Fault { eio, enospc, shortWrite };

class FaultFileSystem : public FileSystem {
 public:
  void failAt(uint64_t call, Fault fault, bool persistent = false);
  void disarm() {
    const std::lock_guard hold(mutex_);
    failAt_ = 0;
  }
  // Called with the number of each write-type call before it is made.
  void beforeWriteCall(std::function<void(uint64_t call)> hook) { hook_ = std::move(hook); }
  uint64_t writeCalls() const {
    const std::lock_guard hold(mutex_);
    return calls_;
  }
  bool injected() const {
    const std::lock_guard hold(mutex_);
    return injected_;
  }

  void trackUnsynced(bool on) { tracking_ = on; }
  void powerLoss();

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  ssize_t pwritev(int fd, const iovec* blocks, int count, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int rename(const char* from, const char* to) override;

 private:
  // Whether this write-type call is to fail; sets errno.
  bool failsNow();
  void remember(int fd, off_t offset, size_t size);

  // A hook may call back into the file system.
  mutable std::recursive_mutex mutex_;
  std::function<void(uint64_t)> hook_;
  uint64_t calls_ = 0;
  uint64_t failAt_ = 0;  // 0: none
  Fault fault_ = Fault::eio;
  bool persistent_ = false;
  bool injected_ = false;

  struct Undo {
    std::string path;
    off_t offset = 0;
    std::vector<char> bytes;  // what lay there
    off_t sizeBefore = 0;     // the file's length before the change
  };
  bool tracking_ = false;
  std::map<int, std::string> paths_;
  std::vector<Undo> unsynced_;
  std::vector<std::string> created_;  // files whose folder has not been synced since
};

}  // namespace dbase::io
