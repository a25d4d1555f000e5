/*
 * Numbers, and on request fails, the calls that change files, while keeping enough of the old
 * contents to undo unsynced changes. Each write-type override takes the mutex, asks failsNow()
 * first, then records through remember() and hands on to the base class. open() and close() keep
 * the descriptor-to-path map that ties those records to a file; fsync() discards them and
 * powerLoss() plays them back.
 */
#include "fault_file_system.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace dbase::io {

// `call` is an absolute number: arming does not reset calls_. After five calls, failAt(3) never
// fires, while a persistent failAt(3) fails the sixth.
void FaultFileSystem::failAt(uint64_t call, Fault fault, bool persistent) {
  const std::lock_guard hold(mutex_);
  failAt_ = call;
  fault_ = fault;
  persistent_ = persistent;
  injected_ = false;
}

bool FaultFileSystem::failsNow() {
  ++calls_;
  // Runs before the fault test and with the mutex held, so a hook that calls failAt() can still
  // decide this very call, and other threads wait until it returns.
  if (hook_) hook_(calls_);
  if (failAt_ == 0 || calls_ < failAt_ || (calls_ > failAt_ && !persistent_)) return false;
  injected_ = true;
  errno = fault_ == Fault::eio ? EIO : ENOSPC;
  return true;
}

int FaultFileSystem::open(const char* path, int flags, mode_t mode) {
  const std::lock_guard hold(mutex_);
  struct stat before {};
  // Must be asked before the open, since afterwards a file made by O_CREAT looks like one that was
  // already there.
  const bool existed = ::stat(path, &before) == 0;
  if (tracking_ && existed && (flags & O_TRUNC) && before.st_size > 0) {
    // Truncation on open: remember the old contents like a truncate's.
    const int old = ::open(path, O_RDONLY | O_CLOEXEC);
    if (old >= 0) {
      Undo u{path, 0, std::vector<char>(size_t(before.st_size)), before.st_size};
      const ssize_t n = ::pread(old, u.bytes.data(), u.bytes.size(), 0);
      u.bytes.resize(n > 0 ? size_t(n) : 0);
      ::close(old);
      unsynced_.push_back(std::move(u));
    }
  }
  const int fd = FileSystem::open(path, flags, mode);
  if (fd >= 0) paths_[fd] = path;
  if (fd >= 0 && tracking_ && !existed && (flags & O_CREAT)) created_.push_back(path);
  return fd;
}

int FaultFileSystem::close(int fd) {
  const std::lock_guard hold(mutex_);
  // The system reuses descriptor numbers, so a stale entry would credit later writes to the wrong
  // file.
  paths_.erase(fd);
  return FileSystem::close(fd);
}

void FaultFileSystem::remember(int fd, off_t offset, size_t size) {
  if (!tracking_) return;
  const auto p = paths_.find(fd);
  if (p == paths_.end()) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  Undo u{p->second, offset, {}, st.st_size};
  // Only bytes inside the old length need saving. Writing 50 bytes at 80 in a 100-byte file keeps
  // 20, and sizeBefore = 100 lets the rest be cut off.
  if (offset < st.st_size) {
    u.bytes.resize(std::min<size_t>(size, size_t(st.st_size - offset)));
    const ssize_t n = ::pread(fd, u.bytes.data(), u.bytes.size(), offset);
    u.bytes.resize(n > 0 ? size_t(n) : 0);
  }
  unsynced_.push_back(std::move(u));
}

ssize_t FaultFileSystem::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  const std::lock_guard hold(mutex_);
  const bool shortWrite = fault_ == Fault::shortWrite;
  if (failsNow()) {
    if (shortWrite && size > 1) {
      remember(fd, offset, size / 2);
      (void)!::pwrite(fd, buffer, size / 2, offset);
      errno = ENOSPC;
    }
    return -1;
  }
  remember(fd, offset, size);
  return FileSystem::pwrite(fd, buffer, size, offset);
}

ssize_t FaultFileSystem::pwritev(int fd, const iovec* blocks, int count, off_t offset) {
  const std::lock_guard hold(mutex_);
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += blocks[i].iov_len;
  const bool shortWrite = fault_ == Fault::shortWrite;
  if (failsNow()) {
    // Only half of the first block lands: with blocks of 512 and 4096 bytes, 256 are written.
    if (shortWrite && count > 0 && blocks[0].iov_len > 1) {
      remember(fd, offset, blocks[0].iov_len / 2);
      (void)!::pwrite(fd, blocks[0].iov_base, blocks[0].iov_len / 2, offset);
      errno = ENOSPC;
    }
    return -1;
  }
  remember(fd, offset, total);
  return FileSystem::pwritev(fd, blocks, count, offset);
}

int FaultFileSystem::fsync(int fd) {
  const std::lock_guard hold(mutex_);
  if (failsNow()) return -1;
  const int r = FileSystem::fsync(fd);
  if (r == 0) {
    const auto p = paths_.find(fd);
    if (p != paths_.end()) {
      // Matched by path, so a sync also settles writes made through another descriptor opened
      // under the same name.
      std::erase_if(unsynced_, [&](const Undo& u) { return u.path == p->second; });
      // A synced folder keeps the files created in it.
      std::string folder = p->second;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      std::erase_if(created_, [&](const std::string& file) {
        const size_t slash = file.find_last_of('/');
        return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) == folder;
      });
    }
  }
  return r;
}

int FaultFileSystem::ftruncate(int fd, off_t size) {
  const std::lock_guard hold(mutex_);
  if (failsNow()) return -1;
  if (tracking_) {
    struct stat st {};
    // Cutting 100 bytes to 60 saves the 40 from offset 60; growing saves just the old length.
    if (::fstat(fd, &st) == 0 && size < st.st_size)
      remember(fd, size, size_t(st.st_size - size));
    else
      remember(fd, st.st_size, 0);
  }
  return FileSystem::ftruncate(fd, size);
}

int FaultFileSystem::rename(const char* from, const char* to) {
  const std::lock_guard hold(mutex_);
  if (failsNow()) return -1;
  return FileSystem::rename(from, to);
}

void FaultFileSystem::powerLoss() {
  const std::lock_guard hold(mutex_);
  // Newest first, so where changes overlap the oldest contents are put back last and win.
  for (auto u = unsynced_.rbegin(); u != unsynced_.rend(); ++u) {
    const int fd = ::open(u->path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (!u->bytes.empty()) (void)!::pwrite(fd, u->bytes.data(), u->bytes.size(), u->offset);
    (void)!::ftruncate(fd, u->sizeBefore);
    ::close(fd);
  }
  unsynced_.clear();
  for (const std::string& file : created_) ::unlink(file.c_str());
  created_.clear();
}

}  // namespace dbase::io
