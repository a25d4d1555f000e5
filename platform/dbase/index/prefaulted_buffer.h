// prefaulted_buffer.h - a large buffer whose pages are mapped in on a second thread.
//
// A reader that fills tens of megabytes of fresh memory pays a page fault
// for every 4 KB of it, several milliseconds for a chunk of a tag's records
// (as long as reading them), and huge pages are no way out: with the
// system's usual setting a first touch of one may wait for memory to be
// compacted, tens of milliseconds. The pages are mapped in ahead instead, on
// a thread of their own, while the caller does work that does not need the
// memory yet (walking the tag, sorting record numbers). The memory may be
// used at any time: the thread only maps pages in, it never writes to them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace dbase {

class PrefaultedBuffer {
 public:
  // Starts mapping in `bytes` (when there is enough of them to be worth a thread).
  explicit PrefaultedBuffer(size_t bytes);
  // Stops the mapping where it is: a caller that needed little of the memory does not wait for the rest.
  ~PrefaultedBuffer();
  PrefaultedBuffer(const PrefaultedBuffer&) = delete;
  PrefaultedBuffer& operator=(const PrefaultedBuffer&) = delete;

  // False when the memory could not be had.
  bool allocated() const { return bytes_ != nullptr; }
  uint8_t* data() const { return bytes_; }

 private:
  void mapIn();

  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  std::atomic<bool> stop_{false};
  std::thread mapper_;
};

}  // namespace dbase
