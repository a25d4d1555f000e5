// memo_file.h - the DBT memo file: dBASE IV style (read, write) and dBASE III style (read, write).
//
// Space is never reused: a new or changed memo always goes to fresh blocks at
// the end of the file, so no block that a record (live or deleted, in this or
// another process) points to is ever overwritten. Compacting belongs to a
// separate, exclusive operation.
//
// When the table is opened so that no other process can write (deny write or
// deny all), new memos collect in a buffer and the next-free block lives in
// memory; flush() (also on reaching the buffer limit and on close) writes
// both. Reads through this object see the buffered memos.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/os_file.h"
#include "io/status.h"
#include "table/file_locks.h"
#include "table/read_cache.h"

namespace dbase {

class MemoFile {
 public:
  static constexpr uint32_t kDefaultBlockSize = 512;

  // Opens an existing memo file. dbase3 selects the III layout (no block
  // headers, text ended by 0x1A). A header we cannot use gives badHeader.
  Status open(const std::string& path, bool dbase3, bool writable);
  ~MemoFile();
  MemoFile() = default;
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;
  // Only this opener can write: skip the allocation lock and buffer writes.
  void setSoleWriter(bool sole) { soleWriter_ = sole; }
  // On a network folder a memo reaches the server before the allocation
  // lock is let go, so the next writer's look at the free block is true.
  void setSyncBeforeUnlock(bool on) { syncBeforeUnlock_ = on; }
  // Writes buffered memos and the next-free block.
  Status flush();
  void startWriteback() { file_.startWriteback(); }
  // Waits until what was written is on the disk.
  Status sync() { return file_.isOpen() ? file_.sync() : Status::ok; }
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

  // A read run (see Table::setReadCache): memos come from blocks of the
  // file kept in memory and the file's length is the one at the start of
  // the run. This opener's writes start the kept blocks over.
  void setReadCache(bool on, size_t capacityBytes);

  // A bulk append of the table (sole writer): remembers the file as it is,
  // so that rollBackBulk() can put it back (the blocks written since cut
  // off, the next-free block as it was).
  Status beginBulk();
  Status rollBackBulk();
  void keepBulk() { bulkSize_ = -1; }

  // Header's next-available block, the file's length (for checks).
  uint32_t nextFreeBlock() const;
  long long fileSize() const;

 private:
  Status readOnce(uint32_t block, std::string& text) const;
  Status readDbase4(uint64_t offset, long long fileSize, std::string& text) const;
  Status readDbase3(uint64_t offset, long long fileSize, std::string& text) const;
  // Bytes at offset, from the file or, past what is on disk, from the buffer.
  long long readBytes(uint64_t offset, void* buffer, size_t size) const;
  // Bytes on disk at offset: through the read run's blocks when one is on.
  long long diskRead(uint64_t offset, void* buffer, size_t size) const;
  void forgetRunBytes() const;
  // Where the next memo goes, after checking the file is not cut short;
  // `next` receives the header's next-free bytes as they were read.
  Status firstFreeBlock(uint64_t& first, uint8_t (&next)[4]);

  static constexpr size_t kBufferLimit = 256 * 1024;

  OsFile file_;
  bool dbase3_ = false;
  uint32_t blockSize_ = kDefaultBlockSize;
  bool syncBeforeUnlock_ = false;
  bool soleWriter_ = false;
  // Sole writer only: the file as we know it, once first checked.
  bool known_ = false;
  uint64_t diskSize_ = 0;   // bytes on disk; buffered_ follows them
  uint32_t nextBlock_ = 0;  // next-free block, not yet written when dirty_
  bool dirty_ = false;
  std::vector<uint8_t> buffered_;

  // The file before a bulk append: its length and next-free bytes (-1: no bulk).
  long long bulkSize_ = -1;
  uint8_t bulkNext_[4] = {};

  mutable std::unique_ptr<ReadCache> readCache_;
  bool readCacheOn_ = false;
  mutable long long runSize_ = -1;  // the file's length in this run; -1: not read yet
};

}  // namespace dbase
