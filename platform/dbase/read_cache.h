// read_cache.h - blocks of a file kept in memory for a run of reads.
//
// A list refresh reads every record of a big table in index order, which
// jumps all over the file; one system call per record costs more than the
// rest of the work together. The cache reads the file in large aligned
// blocks and serves records from them, up to a memory bound (oldest block
// first out). It knows nothing of other processes: its owner decides how
// long the kept bytes may be trusted and clears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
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
  void clear();

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;  // bytes the file had there
  };
  const Block* block(uint64_t number);  // null on a read error

  const OsFile& file_;
  size_t capacityBlocks_;
  std::unordered_map<uint64_t, Block> blocks_;
  std::vector<uint64_t> order_;  // block numbers in the order they came in
  size_t oldest_ = 0;            // next to go when full
};

}  // namespace dbase
