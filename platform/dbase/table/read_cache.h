// read_cache.h - blocks of a file kept in memory for a run of reads.
//
// A list refresh reads every record of a big table in index order, which
// jumps all over the file; one system call per record costs more than the
// rest of the work together. The cache reads the file in large aligned
// blocks and serves records from them, up to a memory bound (oldest block
// first out). It knows nothing of other processes: its owner decides how
// long the kept bytes may be trusted and clears it.
//
// The blocks live in one reserved stretch of memory that asks for huge
// pages: records read in index order land anywhere in it, and with small
// pages nearly every record would cost a page-table walk. Only the part in
// use is resident; cleared blocks keep their memory for the next run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "io/os_file.h"

namespace dbase {

class ReadCache {
 public:
  static constexpr size_t kBlockBytes = 64 * 1024;

  ReadCache(const OsFile& file, size_t capacityBytes);
  ~ReadCache();
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;

  // As OsFile::readAt: the number of bytes read (short at the end of the
  // file), -1 on a read error.
  long long readAt(uint64_t offset, uint8_t* out, size_t size);
  // Brings the bytes at offset towards the processor ahead of a read
  // (the block is read in first if need be); errors wait for the read.
  void prefetch(uint64_t offset, size_t size);
  // Forgets every kept byte (the memory stays for reuse).
  void clear();
  // Whether a cache asked for `capacityBytes` would be this one's size.
  bool hasCapacity(size_t capacityBytes) const { return slotCount_ == blocksFor(capacityBytes); }

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  static size_t blocksFor(size_t capacityBytes) {
    return capacityBytes < kBlockBytes ? 1 : capacityBytes / kBlockBytes;
  }
  struct Block {
    uint32_t slot = kNoSlot;  // kNoSlot: not in memory
    uint32_t length = 0;      // bytes the file had there
  };
  const Block* block(uint64_t number);  // null on a read error
  uint32_t takeSlot();
  uint8_t* slotBytes(uint32_t slot) const { return arena_ + size_t{slot} * kBlockBytes; }

  const OsFile& file_;
  uint8_t* reserved_ = nullptr;
  size_t reservedBytes_ = 0;
  uint8_t* arena_ = nullptr;  // reserved_, moved up to a huge-page boundary
  size_t arenaBytes_ = 0;
  uint32_t slotCount_ = 0;
  uint32_t slotsUsedOnce_ = 0;   // slots below this have been handed out before
  std::vector<uint32_t> free_;   // slots of forgotten blocks
  std::vector<Block> blocks_;    // by block number
  std::deque<uint64_t> loaded_;  // block numbers in the order they came in
};

}  // namespace dbase
