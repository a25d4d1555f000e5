// memo_file.h - the DBT memo file: dBASE IV style (read, write) and dBASE III style (read, write).
//
// Space is never reused: a new or changed memo always goes to fresh blocks at
// the end of the file, so no block that a record (live or deleted, in this or
// another process) points to is ever overwritten. Compacting belongs to a
// separate, exclusive operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_locks.h"
#include "os_file.h"
#include "status.h"

namespace dbase {

class MemoFile {
 public:
  static constexpr uint32_t kDefaultBlockSize = 512;

  // Opens an existing memo file. dbase3 selects the III layout (no block
  // headers, text ended by 0x1A). A header we cannot use gives badHeader.
  Status open(const std::string& path, bool dbase3, bool writable);
  // Writes a new, empty dBASE IV memo file (fails with exists unless overwrite).
  static Status create(const std::string& path, std::string_view tableBaseName, bool overwrite,
                       uint32_t blockSize = kDefaultBlockSize);

  bool isOpen() const { return file_.isOpen(); }
  uint32_t blockSize() const { return blockSize_; }
  bool dbase3() const { return dbase3_; }

  // The memo starting at block. memoUnreadable when the block is outside the
  // file, is not the start of a memo (e.g. a free block) or runs past the end.
  Status read(uint32_t block, std::string& text) const;
  // Stores text in fresh blocks and gives the first block number.
  Status write(std::string_view text, uint32_t& block, const LockWait& wait);

  // Header's next-available block, the file's length (for checks).
  uint32_t nextFreeBlock() const;
  long long fileSize() const { return file_.size(); }

 private:
  Status readDbase4(uint64_t offset, long long fileSize, std::string& text) const;
  Status readDbase3(uint64_t offset, long long fileSize, std::string& text) const;

  OsFile file_;
  bool dbase3_ = false;
  uint32_t blockSize_ = kDefaultBlockSize;
};

}  // namespace dbase
