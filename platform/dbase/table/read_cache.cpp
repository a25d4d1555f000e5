// read_cache.cpp - aligned blocks of a file, oldest out first.
#include "table/read_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace dbase {

namespace {
constexpr size_t kHugePage = 2u << 20;
}

ReadCache::ReadCache(const OsFile& file, size_t capacityBytes) : file_(file) {
  const size_t blocks = blocksFor(capacityBytes);
  arenaBytes_ = (blocks * kBlockBytes + kHugePage - 1) / kHugePage * kHugePage;
  // Reserved, not committed: pages become resident as blocks are read in.
  // One huge page more than needed, so the arena can start on a huge-page
  // boundary (the system only backs aligned stretches with huge pages).
  reservedBytes_ = arenaBytes_ + kHugePage;
  void* p = ::mmap(nullptr, reservedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  reserved_ = static_cast<uint8_t*>(p);
  const auto start = reinterpret_cast<uintptr_t>(reserved_);
  arena_ = reserved_ + ((kHugePage - start % kHugePage) % kHugePage);
  (void)::madvise(arena_, arenaBytes_, MADV_HUGEPAGE);  // a hint; small pages work too
  slotCount_ = static_cast<uint32_t>(blocks);
}

ReadCache::~ReadCache() {
  ::munmap(reserved_, reservedBytes_);
}

void ReadCache::clear() {
  for (const uint64_t number : loaded_) {
    free_.push_back(blocks_[number].slot);
    blocks_[number].slot = kNoSlot;
  }
  loaded_.clear();
}

uint32_t ReadCache::takeSlot() {
  if (!free_.empty()) {
    const uint32_t slot = free_.back();
    free_.pop_back();
    return slot;
  }
  if (slotsUsedOnce_ < slotCount_) return slotsUsedOnce_++;
  Block& oldest = blocks_[loaded_.front()];  // full: the oldest block goes
  loaded_.pop_front();
  const uint32_t slot = oldest.slot;
  oldest.slot = kNoSlot;
  return slot;
}

const ReadCache::Block* ReadCache::block(uint64_t number) {
  if (number < blocks_.size() && blocks_[number].slot != kNoSlot) return &blocks_[number];
  const uint32_t slot = takeSlot();
  const long long n = file_.readAt(number * kBlockBytes, slotBytes(slot), kBlockBytes);
  if (n < 0) {
    free_.push_back(slot);
    return nullptr;
  }
  if (number >= blocks_.size()) blocks_.resize(number + 1);
  Block& b = blocks_[number];
  b.slot = slot;
  b.length = static_cast<uint32_t>(n);
  loaded_.push_back(number);
  return &b;
}

void ReadCache::prefetch(uint64_t offset, size_t size) {
  const Block* b = block(offset / kBlockBytes);
  if (!b) return;
  const size_t within = static_cast<size_t>(offset % kBlockBytes);
  const size_t end = std::min<size_t>(within + size, b->length);
  for (size_t at = within & ~size_t{63}; at < end; at += 64) __builtin_prefetch(slotBytes(b->slot) + at);
}

long long ReadCache::readAt(uint64_t offset, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const Block* b = block(at / kBlockBytes);
    if (!b) return -1;
    const size_t within = static_cast<size_t>(at % kBlockBytes);
    if (within >= b->length) break;  // the file ends here
    const size_t n = std::min<size_t>(size - done, b->length - within);
    std::memcpy(out + done, slotBytes(b->slot) + within, n);
    done += n;
    if (b->length < kBlockBytes) break;  // a short block is the file's end
  }
  return static_cast<long long>(done);
}

}  // namespace dbase
