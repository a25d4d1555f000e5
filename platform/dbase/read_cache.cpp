// read_cache.cpp - aligned blocks of a file, oldest out first.
#include "read_cache.h"

#include <algorithm>
#include <cstring>

namespace dbase {

ReadCache::ReadCache(const OsFile& file, size_t capacityBytes) : file_(file) { setCapacity(capacityBytes); }

void ReadCache::setCapacity(size_t capacityBytes) {
  // A capacity smaller than one block still keeps one, since block() needs a place for its read;
  // 200000 bytes give 3 blocks.
  capacityBlocks_ = std::max<size_t>(1, capacityBytes / kBlockBytes);
  while (loaded_.size() > capacityBlocks_) {
    // Moving the buffer out leaves null in the entry, which tells block() to read that block
    // again.
    spare_.push_back(std::move(blocks_[loaded_.front()].bytes));
    loaded_.pop_front();
  }
  if (spare_.size() > capacityBlocks_) spare_.resize(capacityBlocks_);
}

void ReadCache::clear() {
  for (const uint64_t number : loaded_) spare_.push_back(std::move(blocks_[number].bytes));
  loaded_.clear();
}

ReadCache::Buffer ReadCache::takeBuffer() {
  // At the bound the oldest block gives up its buffer, so it is gone even if the read that follows
  // fails.
  if (loaded_.size() >= capacityBlocks_) {
    Buffer b = std::move(blocks_[loaded_.front()].bytes);
    loaded_.pop_front();
    return b;
  }
  if (!spare_.empty()) {
    Buffer b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }
  return Buffer(new uint8_t[kBlockBytes]);
}

// The returned pointer holds until the next call, which may grow blocks_ or take this block's
// buffer.
const ReadCache::Block* ReadCache::block(uint64_t number) {
  if (number < blocks_.size() && blocks_[number].bytes) return &blocks_[number];
  Buffer bytes = takeBuffer();
  const long long n = file_.readAt(number * kBlockBytes, bytes.get(), kBlockBytes);
  if (n < 0) {
    spare_.push_back(std::move(bytes));
    return nullptr;
  }
  if (number >= blocks_.size()) blocks_.resize(number + 1);
  Block& b = blocks_[number];
  b.bytes = std::move(bytes);
  b.length = static_cast<size_t>(n);
  loaded_.push_back(number);
  return &b;
}

long long ReadCache::readAt(uint64_t offset, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    // With offset 65530 and size 10, the first pass copies 6 bytes from block 0 and the second 4
    // from block 1.
    const Block* b = block(at / kBlockBytes);
    // After an error on a later block, out already holds the bytes of the earlier ones.
    if (!b) return -1;
    const size_t within = static_cast<size_t>(at % kBlockBytes);
    if (within >= b->length) break;  // the file ends here
    const size_t n = std::min(size - done, b->length - within);
    std::memcpy(out + done, b->bytes.get() + within, n);
    done += n;
    if (b->length < kBlockBytes) break;  // a short block is the file's end
  }
  return static_cast<long long>(done);
}

}  // namespace dbase
