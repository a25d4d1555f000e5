#include "page_cache.h"

#include "io/file_system.h"
#include "mdx.h"
#include "mdx_error.h"

#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace dbase::mdx::detail {

namespace {
constexpr std::uint64_t kPageBytes = 512;
constexpr std::uint32_t kFirstChunkSlots = 64;
constexpr std::size_t kMaxBlocksPerWrite = 256;  // within any system's IOV_MAX
constexpr std::size_t kRetireBatch = 64;         // retired blocks written in one go
// An evicted dirty block takes its dirty neighbours in the file along, up to
// this many blocks in all: one system call instead of one each later.
constexpr std::size_t kMaxNeighbourRun = 16;

std::uint32_t hashPage(std::uint32_t page) {
  return page * 0x9E3779B1u;
}
}  // namespace

PageCache::PageCache(int fd, std::uint32_t blockBytes, std::size_t capacityBytes)
    : fd_(fd),
      blockBytes_(blockBytes),
      capacityBlocks_(capacityBytes / blockBytes < 16 ? 16 : capacityBytes / blockBytes) {
  index_.assign(64, IndexEntry{0, kNoSlot, nullptr});
  indexMask_ = 63;
}

std::uint8_t* PageCache::data(std::uint32_t slot) const {
  return slotData_[slot];
}

const PageCache::IndexEntry* PageCache::find(std::uint32_t page) const {
  for (std::uint32_t i = hashPage(page) & indexMask_;; i = (i + 1) & indexMask_) {
    const IndexEntry& e = index_[i];
    if (e.slot == kNoSlot) return nullptr;
    if (e.page == page) return &e;
  }
}

std::uint32_t PageCache::lookup(std::uint32_t page) const {
  const IndexEntry* e = find(page);
  return e ? e->slot : kNoSlot;
}

void PageCache::indexInsert(std::uint32_t page, std::uint32_t slot) {
  std::uint32_t i = hashPage(page) & indexMask_;
  while (index_[i].slot != kNoSlot) i = (i + 1) & indexMask_;
  index_[i] = {page, slot, data(slot)};
}

// Linear probing without tombstones: later entries of the probe run move
// back into the hole when their home position allows it.
void PageCache::indexErase(std::uint32_t page) {
  std::uint32_t hole = hashPage(page) & indexMask_;
  for (;; hole = (hole + 1) & indexMask_) {
    if (index_[hole].slot == kNoSlot) return;  // not there
    if (index_[hole].page == page) break;
  }
  for (std::uint32_t i = (hole + 1) & indexMask_; index_[i].slot != kNoSlot; i = (i + 1) & indexMask_) {
    const std::uint32_t home = hashPage(index_[i].page) & indexMask_;
    // Movable when its home is not inside the cyclic range (hole, i].
    const bool homeInRange = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (homeInRange) continue;
    index_[hole] = index_[i];
    hole = i;
  }
  index_[hole].slot = kNoSlot;
}

void PageCache::growIndex() {
  std::vector<IndexEntry> old = std::move(index_);
  index_.assign(old.size() * 2, IndexEntry{0, kNoSlot, nullptr});
  indexMask_ = static_cast<std::uint32_t>(index_.size() - 1);
  for (const IndexEntry& e : old)
    if (e.slot != kNoSlot) indexInsert(e.page, e.slot);
}

std::uint32_t PageCache::freeSlot() {
  if (freeSlots_.empty() && retired_.size() >= kRetireBatch) recycleRetired();
  while (!freeSlots_.empty()) {
    const std::uint32_t s = freeSlots_.back();
    freeSlots_.pop_back();
    if (!slots_[s].used) return s;  // the clock may have handed it out meanwhile
  }
  if (slots_.size() >= capacityBlocks_) {
    // Two turns of the hand clear every referenced bit once, so a block
    // that is neither referenced again nor in use by the running
    // operation is found if there is one.
    const std::size_t n = slots_.size();
    for (std::size_t step = 0; step < 2 * n; ++step) {
      const std::uint32_t s = hand_;
      hand_ = static_cast<std::uint32_t>((hand_ + 1) % n);
      Slot& slot = slots_[s];
      if (!slot.used) return s;
      if (slot.operation == operation_) continue;  // in use by the running update
      if (slot.referenced) {
        slot.referenced = false;
        continue;
      }
      if (slot.dirty) writeWithNeighbours(s);
      indexErase(slot.page);
      slot = Slot{};
      return s;
    }
  }
  // Below the bound, or every block is in use right now: one more slot.
  const auto s = static_cast<std::uint32_t>(slots_.size());
  if (lastChunkUsed_ == lastChunkSlots_) {
    // A small first chunk for a small table; then as many slots again as
    // the cache has, up to a huge page, and never beyond the bound.
    const std::size_t perHugePage = std::max<std::size_t>(1, kHugePageBytes / blockBytes_);
    std::size_t slots = s == 0 ? kFirstChunkSlots : std::min<std::size_t>(s, perHugePage);
    slots = std::max<std::size_t>(1, std::min(slots, capacityBlocks_ > s ? capacityBlocks_ - s : 1));
    chunks_.push_back(allocateLarge(slots * blockBytes_));
    lastChunkSlots_ = static_cast<std::uint32_t>(slots);
    lastChunkUsed_ = 0;
  }
  slotData_.push_back(chunks_.back().get() + std::size_t{lastChunkUsed_++} * blockBytes_);
  slots_.emplace_back();
  if (slots_.size() * 2 > index_.size()) growIndex();
  return s;
}

std::uint32_t PageCache::takeSlot(std::uint32_t page) {
  const std::uint32_t s = freeSlot();
  Slot& slot = slots_[s];
  slot.page = page;
  slot.used = true;
  slot.dirty = false;
  slot.referenced = true;
  slot.operation = operation_;
  indexInsert(page, s);
  return s;
}

std::uint8_t* PageCache::get(std::uint32_t page) {
  if (const IndexEntry* e = find(page)) {
    Slot& slot = slots_[e->slot];
    slot.referenced = true;
    slot.operation = operation_;
    return e->data;
  }
  const std::uint32_t s = takeSlot(page);
  std::uint8_t* block = data(s);
  const long long n = ::dbase::io::readFully(fd_, block, blockBytes_, std::uint64_t{page} * kPageBytes);
  if (n < static_cast<long long>(blockBytes_)) {
    const bool ioError = n < 0;
    const std::string reason = ioError ? std::strerror(errno) : "file ends inside the block";
    indexErase(page);
    slots_[s] = Slot{};
    throw MdxError(ioError ? Status::ioError : Status::indexDamaged,
                   "cannot read index page " + std::to_string(page) + ": " + reason);
  }
  return block;
}

void PageCache::setDirty(std::uint32_t s) {
  Slot& slot = slots_[s];
  if (slot.dirty) return;
  slot.dirty = true;
  if (dirtySlots_.size() >= 2 * slots_.size() + 64) {
    // Mostly entries of blocks written on eviction since: start over.
    dirtySlots_.clear();
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].used && slots_[i].dirty) dirtySlots_.push_back(i);
    return;  // s is among them
  }
  dirtySlots_.push_back(s);
}

std::uint8_t* PageCache::create(std::uint32_t page) {
  std::uint32_t s = lookup(page);
  if (s == kNoSlot) s = takeSlot(page);
  setDirty(s);
  Slot& slot = slots_[s];
  slot.referenced = true;
  slot.operation = operation_;
  std::uint8_t* block = data(s);
  std::memset(block, 0, blockBytes_);
  return block;
}

void PageCache::retire(std::uint32_t page) {
  if (const std::uint32_t s = lookup(page); s != kNoSlot) retired_.push_back({s, page});
}

void PageCache::forget(std::uint32_t page) {
  const std::uint32_t s = lookup(page);
  if (s == kNoSlot) return;
  indexErase(page);
  slots_[s] = Slot{};
  freeSlots_.push_back(s);
}

void PageCache::recycleRetired() {
  std::vector<std::uint32_t> ready;
  std::vector<Retired> keep;
  for (const Retired& r : retired_) {
    const Slot& slot = slots_[r.slot];
    if (!slot.used || slot.page != r.page) continue;  // evicted since
    if (slot.operation == operation_) {
      keep.push_back(r);  // in use by the running update: next time
      continue;
    }
    ready.push_back(r.slot);
  }
  retired_ = std::move(keep);
  std::sort(ready.begin(), ready.end());
  ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
  writeSlots(ready);
  for (const std::uint32_t s : ready) {
    indexErase(slots_[s].page);
    slots_[s] = Slot{};
    freeSlots_.push_back(s);
  }
}

void PageCache::markDirty(std::uint32_t page) {
  if (const std::uint32_t s = lookup(page); s != kNoSlot) setDirty(s);
}

void PageCache::writeWithNeighbours(std::uint32_t slotNo) {
  const std::uint32_t step = static_cast<std::uint32_t>(blockBytes_ / kPageBytes);
  // A neighbour goes along when it is dirty and not held by the running
  // update (which may change it again after marking it dirty).
  auto along = [&](std::uint64_t page) {
    if (page > UINT32_MAX) return kNoSlot;
    const std::uint32_t s = lookup(static_cast<std::uint32_t>(page));
    return s != kNoSlot && slots_[s].dirty && slots_[s].operation != operation_ ? s : kNoSlot;
  };
  const std::uint32_t page = slots_[slotNo].page;
  std::uint32_t first = page;
  std::size_t before = 0, after = 0;
  while (before + after + 1 < kMaxNeighbourRun && first >= step && along(std::uint64_t{first} - step) != kNoSlot) {
    first -= step;
    ++before;
  }
  while (before + after + 1 < kMaxNeighbourRun && along(std::uint64_t{page} + (after + 1) * step) != kNoSlot) ++after;
  neighbourRun_.clear();
  for (std::size_t i = 0; i <= before + after; ++i) {
    const std::uint32_t s = i == before ? slotNo : lookup(first + static_cast<std::uint32_t>(i) * step);
    neighbourRun_.push_back(s);
  }
  std::vector<iovec> blocks;
  for (const std::uint32_t s : neighbourRun_) blocks.push_back({data(s), blockBytes_});
  writeRun(first, blocks);
  for (const std::uint32_t s : neighbourRun_) slots_[s].dirty = false;
}

void PageCache::flush() {
  std::vector<std::uint32_t> dirty = std::move(dirtySlots_);
  dirtySlots_.clear();
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  try {
    writeSlots(dirty);
  } catch (...) {
    // A block whose write failed is still dirty: the next flush writes it
    // again, so the file never keeps half of an update.
    for (const std::uint32_t s : dirty)
      if (slots_[s].used && slots_[s].dirty) dirtySlots_.push_back(s);
    throw;
  }
}

void PageCache::writeSlots(const std::vector<std::uint32_t>& slots) {
  std::vector<std::uint32_t> dirty;
  for (const std::uint32_t s : slots)
    if (slots_[s].used && slots_[s].dirty) dirty.push_back(s);
  // In file order, which the file system writes back best; blocks that
  // follow each other go out in one system call.
  std::sort(dirty.begin(), dirty.end(),
            [&](std::uint32_t a, std::uint32_t b) { return slots_[a].page < slots_[b].page; });
  const std::uint32_t pagesPerBlock = static_cast<std::uint32_t>(blockBytes_ / kPageBytes);
  std::vector<iovec> run;
  for (std::size_t i = 0; i < dirty.size();) {
    std::size_t end = i + 1;
    while (end < dirty.size() && end - i < kMaxBlocksPerWrite &&
           slots_[dirty[end]].page == slots_[dirty[end - 1]].page + pagesPerBlock)
      ++end;
    run.clear();
    for (std::size_t j = i; j < end; ++j) run.push_back({data(dirty[j]), blockBytes_});
    writeRun(slots_[dirty[i]].page, run);
    for (std::size_t j = i; j < end; ++j) slots_[dirty[j]].dirty = false;
    i = end;
  }
}

void PageCache::writeRun(std::uint32_t firstPage, std::vector<iovec>& blocks) {
  off_t offset = static_cast<off_t>(firstPage * kPageBytes);
  std::size_t next = 0;  // first block not completely written
  while (next < blocks.size()) {
    const int count = static_cast<int>(blocks.size() - next);
    const ssize_t n = ::dbase::io::files().pwritev(fd_, blocks.data() + next, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw MdxError(Status::ioError,
                     "cannot write index page " + std::to_string(offset / kPageBytes) + ": " + std::strerror(errno));
    offset += n;
    // Skip what was written; a block written in part keeps its rest.
    for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
      iovec& b = blocks[next];
      const std::size_t take = std::min(left, b.iov_len);
      b.iov_base = static_cast<std::uint8_t*>(b.iov_base) + take;
      b.iov_len -= take;
      left -= take;
      if (b.iov_len == 0) ++next;
    }
  }
}

void PageCache::discard() {
  dirtySlots_.clear();
  slots_.clear();
  retired_.clear();
  freeSlots_.clear();
  slotData_.clear();
  chunks_.clear();
  lastChunkSlots_ = lastChunkUsed_ = 0;
  index_.assign(64, IndexEntry{0, kNoSlot, nullptr});
  indexMask_ = 63;
  hand_ = 0;
}

}  // namespace dbase::mdx::detail
