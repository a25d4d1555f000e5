// read_cache.h - blocks of a file kept in memory for a run of reads.
//
// A list refresh reads every record of a big table in index order, which
// jumps all over the file; one system call per record costs more than the
// rest of the work together. The cache reads the file in large aligned
// blocks and serves records from them, up to a memory bound (oldest block
// first out). It knows nothing of other processes: its owner decides how
// long the kept bytes may be trusted and clears it. Cleared blocks keep
// their memory for the next run, so a refresh that comes back to the same
// table does not pay for fresh pages again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "os_file.h"

namespace dbase {

class ReadCache {
 public:
  static constexpr size_t kBlockBytes = 64 * 1024;

  ReadCache(const OsFile& file, size_t capacityBytes);

  // As OsFile::readAt: the number of bytes read (short at the end of the
  // file), -1 on a read error.
  long long readAt(uint64_t offset, uint8_t* out, size_t size);
  // Forgets every kept byte (the memory stays for reuse).
  void clear();
  void setCapacity(size_t capacityBytes);

 private:
  using Buffer = std::unique_ptr<uint8_t[]>;
  struct Block {
    Buffer bytes;       // null: not in memory
    size_t length = 0;  // bytes the file had there
  };
  const Block* block(uint64_t number);  // null on a read error
  Buffer takeBuffer();

  const OsFile& file_;
  size_t capacityBlocks_;
  std::vector<Block> blocks_;    // by block number
  std::deque<uint64_t> loaded_;  // block numbers in the order they came in
  std::vector<Buffer> spare_;    // memory of forgotten blocks
};

}  // namespace dbase
