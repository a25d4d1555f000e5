#pragma once
// Bounded write-back cache of node blocks of one open file. Dirty blocks go
// to disk only when evicted or flushed, never per update.
//
// Every tree step looks a block up here, so the lookup is the hottest code of
// the index: an open-addressing table maps a page to its slot in one probe
// most of the time, and eviction is a clock sweep (a referenced bit per slot)
// instead of a linked LRU list that would be relinked on every hit.

#include "large_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct iovec;

namespace dbase::mdx::detail {

class PageCache {
 public:
  PageCache(int fd, std::uint32_t blockBytes, std::size_t capacityBytes);

  // Starts a new operation: blocks fetched from now on stay in memory
  // until the next call, so pointers taken during one tree update remain
  // valid even if the cache runs over its bound for a moment.
  void beginOperation() { ++operation_; }

  // The block starting at `page`; raises Corrupt when the file ends early.
  std::uint8_t* get(std::uint32_t page);
  // A block newly allocated at `page`: zeroed, dirty, not read from disk.
  std::uint8_t* create(std::uint32_t page);
  void markDirty(std::uint32_t page);
  // A block its tree will not change again soon, such as the full node a
  // run of appends leaves behind. Such blocks are written out together and
  // their memory reused before the cache grows: a tree filled in order
  // then keeps a few blocks in memory instead of all it wrote.
  void retire(std::uint32_t page);
  // Drops the block at `page`, dirty or not, without writing it: its page
  // is about to be written past the cache.
  void forget(std::uint32_t page);

  void flush();    // writes every dirty block
  void discard();  // forgets every block, dirty or not

 private:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;
  struct Slot {
    std::uint32_t page = 0;
    bool used = false;
    bool dirty = false;
    bool referenced = false;
    std::uint64_t operation = 0;
  };
  // The block's address rides along with its slot: a hit then hands out
  // the block without waiting for the slot's own line as well.
  struct IndexEntry {
    std::uint32_t page;
    std::uint32_t slot;  // kNoSlot: empty
    std::uint8_t* data;  // the slot's block
  };

  std::uint8_t* data(std::uint32_t slot) const;
  const IndexEntry* find(std::uint32_t page) const;  // nullptr when not cached
  std::uint32_t lookup(std::uint32_t page) const;
  void indexInsert(std::uint32_t page, std::uint32_t slot);
  void indexErase(std::uint32_t page);
  void growIndex();
  std::uint32_t freeSlot();  // evicts a block or adds a slot
  std::uint32_t takeSlot(std::uint32_t page);
  // Writes an evicted dirty block, together with the dirty blocks next to
  // it in the file, which stay cached but clean.
  void writeWithNeighbours(std::uint32_t slotNo);
  // Writes blocks that lie one after the other from firstPage on.
  void writeRun(std::uint32_t firstPage, std::vector<iovec>& blocks);
  void setDirty(std::uint32_t slot);
  // Writes the retired blocks and frees their slots.
  void recycleRetired();
  // Writes the given slots' dirty blocks, runs of neighbours at a time.
  void writeSlots(const std::vector<std::uint32_t>& slots);

  int fd_;
  std::uint32_t blockBytes_;
  std::size_t capacityBlocks_;
  std::uint64_t operation_ = 1;
  std::vector<Slot> slots_;
  // Block memory in chunks, so a block's address never moves when slots
  // are added; untouched chunk memory costs no resident memory. Chunks
  // grow with the cache, up to huge-page size (see large_buffer.h).
  std::vector<LargeBuffer> chunks_;
  std::vector<std::uint8_t*> slotData_;  // each slot's block
  std::uint32_t lastChunkSlots_ = 0;     // slots the last chunk has room for
  std::uint32_t lastChunkUsed_ = 0;      // and of them in use
  std::vector<IndexEntry> index_;        // power-of-two size, at most half full
  std::uint32_t indexMask_ = 0;
  std::uint32_t hand_ = 0;  // clock hand over slots_
  // Slots made dirty since the last flush (some may have been written and
  // reused since): a writer that flushes after every change must not pay
  // for a walk over the whole cache each time.
  std::vector<std::uint32_t> dirtySlots_;
  struct Retired {
    std::uint32_t slot;
    std::uint32_t page;  // the block it held when retired
  };
  std::vector<Retired> retired_;
  std::vector<std::uint32_t> freeSlots_;  // emptied by recycleRetired(); may be in use again since
  std::vector<std::uint32_t> neighbourRun_;  // slots writeWithNeighbours() writes, in file order
};

}  // namespace dbase::mdx::detail
