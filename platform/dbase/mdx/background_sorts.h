#pragma once
// Key sorts that run on a thread of their own while the caller goes on.
//
// A table filled in one go (a copy, a load) knows the keys of its deferred
// tags record by record. Handing them to a second thread lets the sorting
// and spilling of those keys overlap the filling itself. The caller adds
// keys from one thread; they travel in batches through a short queue, so
// the memory stays bounded whatever the table's size.
//
// The caller may also hand over whole records and let the thread make their
// keys (RecordKeys): taking the keys out of a record is then off the
// caller's path too.

#include "key_sorter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace dbase::mdx {

class BackgroundSorts {
 public:
  // Gives each key of one record to emit(sorter, key). Runs on the sorting
  // thread only, so it may keep scratch state of its own.
  using Emit = std::function<void(std::size_t which, std::string_view key)>;
  using RecordKeys = std::function<void(std::span<const std::uint8_t> record, std::uint32_t recNo, const Emit& emit)>;

  explicit BackgroundSorts(std::vector<std::unique_ptr<KeySorter>> sorters, RecordKeys recordKeys = {});
  // Stops the thread; the keys not yet sorted are dropped.
  ~BackgroundSorts();
  BackgroundSorts(const BackgroundSorts&) = delete;
  BackgroundSorts& operator=(const BackgroundSorts&) = delete;

  // Adds an entry to sorter `which`; `key` has that sorter's key length.
  Status add(std::size_t which, std::string_view key, std::uint32_t recNo);
  // Queues a copy of a record, whose keys RecordKeys makes on the thread.
  Status addRecord(std::span<const std::uint8_t> record, std::uint32_t recNo);
  // Waits until every key added is in its sorter. Returns the failure a
  // sort met, if any. Afterwards the sorters belong to the caller alone,
  // for draining.
  Status finish();
  KeySorter& sorter(std::size_t which) { return *sorters_[which]; }
  std::size_t size() const { return sorters_.size(); }

 private:
  struct Shared;
  void sendBatch();

  void makeRoom(std::size_t bytes);

  std::vector<std::unique_ptr<KeySorter>> sorters_;
  RecordKeys recordKeys_;
  std::vector<std::uint8_t> batch_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace dbase::mdx
