#include "BackgroundFlush.h"

#include <fcntl.h>
#include <unistd.h>

#include "io/file_system.h"

namespace fennick {

BackgroundFlush::BackgroundFlush(const std::vector<std::string>& paths, std::chrono::milliseconds every, SyncFn sync)
    : every_(every), sync_(std::move(sync)) {
  if (!sync_) sync_ = [](int fd) { return ::fdatasync(fd) == 0; };
  for (const std::string& path : paths) {
    // Read-only is enough to sync a file, and cannot change it; through the
    // engine's file layer, so that a pipe put under a TEMP name meanwhile is
    // refused instead of waited on.
    const int fd = dbase::io::files().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) fds_.push_back(fd);
  }
  if (!fds_.empty()) thread_ = std::thread([this] { run(); });
}

BackgroundFlush::~BackgroundFlush() { finish(); }

void BackgroundFlush::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, every_, [this] { return stopping_; })) return;
    lock.unlock();
    bool ok = true;
    for (const int fd : fds_) ok = sync_(fd) && ok;
    lock.lock();
    if (!ok) failed_ = true;
  }
}

bool BackgroundFlush::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (const int fd : fds_) dbase::io::files().close(fd);
  fds_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

}  // namespace fennick
