// read_cache.cpp - aligned blocks of a file, oldest out first.
#include "read_cache.h"

#include <algorithm>
#include <cstring>

namespace dbase {

ReadCache::ReadCache(const OsFile& file, size_t capacityBytes)
    : file_(file), capacityBlocks_(std::max<size_t>(1, capacityBytes / kBlockBytes)) {}

void ReadCache::clear() {
  blocks_.clear();
  order_.clear();
  oldest_ = 0;
}

const ReadCache::Block* ReadCache::block(uint64_t number) {
  if (auto it = blocks_.find(number); it != blocks_.end()) return &it->second;
  Block b;
  b.bytes.reset(new uint8_t[kBlockBytes]);
  const long long n = file_.readAt(number * kBlockBytes, b.bytes.get(), kBlockBytes);
  if (n < 0) return nullptr;
  b.length = static_cast<size_t>(n);
  if (blocks_.size() >= capacityBlocks_) {
    blocks_.erase(order_[oldest_]);
    order_[oldest_] = number;
    oldest_ = (oldest_ + 1) % order_.size();
  } else {
    order_.push_back(number);
  }
  return &blocks_.emplace(number, std::move(b)).first->second;
}

long long ReadCache::readAt(uint64_t offset, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const Block* b = block(at / kBlockBytes);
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
