// BackgroundFlush.h - push a table's new files to disk while they are still being written.
//
// The swap may only rename a rebuilt table into place once its files are on
// disk. Flushing hundreds of megabytes at that moment makes the user wait for
// the whole disk write after the copy is done. A thread of its own flushes the
// files every few tens of milliseconds while the copy runs on the other core,
// so the swap's own sync finds little left to write.
//
// A failed flush is remembered: once a sync has reported a write error, a later
// sync of the same file may no longer report it, so the swap must ask finish()
// and give up when it says false.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fennick {

class BackgroundFlush {
 public:
  // Syncs an open file's data; false on a write error.
  using SyncFn = std::function<bool(int fd)>;

  // Starts flushing the files among paths that exist now (a table without
  // memos has no memo file). The files stay open until finish().
  explicit BackgroundFlush(const std::vector<std::string>& paths,
                           std::chrono::milliseconds every = std::chrono::milliseconds(50), SyncFn sync = {});
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Stops the thread and closes the files. False when any flush failed: the
  // files may not be on disk even if a later sync says so.
  bool finish();

 private:
  void run();

  std::vector<int> fds_;
  std::chrono::milliseconds every_;
  SyncFn sync_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace fennick
