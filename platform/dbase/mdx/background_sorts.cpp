// The worker thread of BackgroundSorts and its batch queue.

#include "background_sorts.h"

#include "mdx.h"
#include "mdx_error.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace dbase::mdx {

namespace {

// Entries travel as (sorter: 2 bytes, record number: 4 bytes, key), or as
// (kRecordEntry, record number, length: 4 bytes, record).
constexpr std::uint16_t kRecordEntry = 0xFFFF;
constexpr std::size_t kBatchBytes = 256u << 10;
constexpr std::size_t kQueuedBatches = 16;

}  // namespace

struct BackgroundSorts::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::uint8_t>> queue;
  std::vector<std::vector<std::uint8_t>> spare;  // sorted batches, kept for reuse
  bool closing = false;                          // no more batches will come
  Status error = Status::ok;
  std::thread worker;
};

BackgroundSorts::BackgroundSorts(std::vector<std::unique_ptr<KeySorter>> sorters, RecordKeys recordKeys)
    : sorters_(std::move(sorters)), recordKeys_(std::move(recordKeys)), shared_(std::make_unique<Shared>()) {
  batch_.reserve(kBatchBytes);
  Shared& s = *shared_;
  s.worker = std::thread([this, &s] {
    for (;;) {
      std::vector<std::uint8_t> batch;
      {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&] { return !s.queue.empty() || s.closing; });
        if (s.queue.empty()) return;
        batch = std::move(s.queue.front());
        s.queue.pop_front();
        if (s.error != Status::ok) batch.clear();  // a failed sort takes no more keys
      }
      s.changed.notify_all();
      const Status failed = guarded(nullptr, [&] {
        std::uint32_t recordNo = 0;
        const Emit emit = [&](std::size_t which, std::string_view key) {
          if (which >= sorters_.size()) throw MdxError(Status::badValue, "background sort: no sorter for this key");
          sorters_[which]->addOrRaise(key, recordNo);
        };
        for (std::size_t at = 0; at < batch.size();) {
          std::uint16_t which;
          std::uint32_t recNo;
          std::memcpy(&which, batch.data() + at, 2);
          std::memcpy(&recNo, batch.data() + at + 2, 4);
          if (which == kRecordEntry) {
            std::uint32_t length;
            std::memcpy(&length, batch.data() + at + 6, 4);
            recordNo = recNo;
            recordKeys_({batch.data() + at + 10, length}, recNo, emit);
            at += 10 + length;
            continue;
          }
          KeySorter& sorter = *sorters_[which];
          const std::size_t keyLength = sorter.keyLength();
          sorter.addOrRaise({reinterpret_cast<const char*>(batch.data() + at + 6), keyLength}, recNo);
          at += 6 + keyLength;
        }
      });
      if (failed != Status::ok) {
        std::lock_guard lock(s.mutex);
        if (s.error == Status::ok) s.error = failed;
      }
      batch.clear();
      std::lock_guard lock(s.mutex);
      // Every batch in flight comes back for reuse: fresh memory would
      // cost a page fault per page on each new batch.
      if (s.spare.size() <= kQueuedBatches) s.spare.push_back(std::move(batch));
    }
  });
}

BackgroundSorts::~BackgroundSorts() {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.queue.clear();
    s.closing = true;
  }
  s.changed.notify_all();
  if (s.worker.joinable()) s.worker.join();
}

Status BackgroundSorts::add(std::size_t which, std::string_view key, std::uint32_t recNo) {
  if (which >= sorters_.size() || key.size() != sorters_[which]->keyLength()) return Status::badValue;
  std::uint8_t head[6];
  const std::uint16_t w = static_cast<std::uint16_t>(which);
  std::memcpy(head, &w, 2);
  std::memcpy(head + 2, &recNo, 4);
  makeRoom(sizeof head + key.size());
  batch_.insert(batch_.end(), head, head + sizeof head);
  batch_.insert(batch_.end(), key.begin(), key.end());
  return Status::ok;
}

Status BackgroundSorts::addRecord(std::span<const std::uint8_t> record, std::uint32_t recNo) {
  if (!recordKeys_) return Status::badValue;
  std::uint8_t head[10];
  const std::uint32_t length = static_cast<std::uint32_t>(record.size());
  std::memcpy(head, &kRecordEntry, 2);
  std::memcpy(head + 2, &recNo, 4);
  std::memcpy(head + 6, &length, 4);
  makeRoom(sizeof head + record.size());
  batch_.insert(batch_.end(), head, head + sizeof head);
  batch_.insert(batch_.end(), record.begin(), record.end());
  return Status::ok;
}

// Sends the batch first when an entry of `bytes` would not fit in it (an
// entry larger than a batch travels alone). Entries are appended, never
// resized into place: zeroing bytes about to be overwritten is not free at
// a million records.
void BackgroundSorts::makeRoom(std::size_t bytes) {
  if (!batch_.empty() && batch_.size() + bytes > kBatchBytes) sendBatch();
}

void BackgroundSorts::sendBatch() {
  if (batch_.empty()) return;
  Shared& s = *shared_;
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.queue.size() < kQueuedBatches || s.closing; });
    if (s.error != Status::ok) {
      // The sort has failed: finish() reports it; nothing more is worth sorting.
      batch_.clear();
      return;
    }
    s.queue.push_back(std::move(batch_));
    batch_ = {};
    if (!s.spare.empty()) {
      batch_ = std::move(s.spare.back());
      s.spare.pop_back();
    }
  }
  s.changed.notify_all();
  batch_.reserve(kBatchBytes);
}

Status BackgroundSorts::finish() {
  sendBatch();
  Shared& s = *shared_;
  {
    std::unique_lock lock(s.mutex);
    s.closing = true;
  }
  s.changed.notify_all();
  if (s.worker.joinable()) s.worker.join();
  return s.error;
}

}  // namespace dbase::mdx
