#include "table/memo_file.h"

#include <algorithm>
#include <vector>

#include "io/le_bytes.h"

namespace dbase {
namespace {

constexpr uint8_t kBlockSignature[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint32_t kBlockHeader = 8;
constexpr uint8_t kDbase3End = 0x1A;

}  // namespace

MemoFile::~MemoFile() {
  flush();
}

Status MemoFile::open(const std::string& path, bool dbase3, bool writable) {
  Status s = file_.open(path, writable ? OsFile::Mode::readWrite : OsFile::Mode::readOnly);
  if (s == Status::readOnly && writable) s = file_.open(path, OsFile::Mode::readOnly);
  if (s != Status::ok) return s;
  dbase3_ = dbase3;
  uint8_t header[24] = {};
  if (file_.readAt(0, header, sizeof header) != static_cast<long long>(sizeof header)) {
    file_.close();
    return Status::badHeader;
  }
  blockSize_ = kDefaultBlockSize;
  if (!dbase3) {
    const uint16_t size = readLe16(header + 20);
    if (size != 0) blockSize_ = size;
    if (blockSize_ % 512 != 0) {
      file_.close();
      return Status::badHeader;
    }
  }
  return Status::ok;
}

Status MemoFile::create(const std::string& path, std::string_view tableBaseName, bool overwrite, uint32_t blockSize) {
  OsFile f;
  Status s = f.open(path, overwrite ? OsFile::Mode::createTruncate : OsFile::Mode::createNew);
  if (s != Status::ok) return s;
  std::vector<uint8_t> header(blockSize, 0);
  writeLe32(header.data(), 1);
  std::copy_n(tableBaseName.begin(), std::min<size_t>(tableBaseName.size(), 8), header.begin() + 8);
  header[18] = 0x02;
  header[19] = 0x01;
  writeLe16(header.data() + 20, static_cast<uint16_t>(blockSize));
  return f.writeAt(0, header.data(), header.size());
}

uint32_t MemoFile::nextFreeBlock() const {
  if (known_) return nextBlock_;
  uint8_t b[4] = {};
  if (file_.readAt(0, b, 4) != 4) return 0;
  return readLe32(b);
}

Status MemoFile::read(uint32_t block, std::string& text) const {
  const Status s = readOnce(block, text);
  // A read run knows the file's length from its start: a memo written
  // since (for a record rewritten meanwhile) lies past it. Such a memo is
  // looked for once more in the file as it is now.
  if (s != Status::memoUnreadable || !readCacheOn_ || known_) return s;
  forgetRunBytes();
  return readOnce(block, text);
}

Status MemoFile::readOnce(uint32_t block, std::string& text) const {
  text.clear();
  if (!file_.isOpen()) return Status::noMemoFile;
  const long long size = fileSize();
  if (size < 0) return Status::ioError;
  const uint64_t offset = uint64_t(block) * blockSize_;
  if (block == 0 || offset >= static_cast<uint64_t>(size)) return Status::memoUnreadable;
  return dbase3_ ? readDbase3(offset, size, text) : readDbase4(offset, size, text);
}

Status MemoFile::readDbase4(uint64_t offset, long long fileSize, std::string& text) const {
  uint8_t head[kBlockHeader];
  if (readBytes(offset, head, kBlockHeader) != kBlockHeader) return Status::memoUnreadable;
  if (!std::equal(head, head + 4, kBlockSignature)) return Status::memoUnreadable;
  const uint32_t total = readLe32(head + 4);
  if (total < kBlockHeader || offset + total > static_cast<uint64_t>(fileSize)) return Status::memoUnreadable;
  text.resize(total - kBlockHeader);
  if (readBytes(offset + kBlockHeader, text.data(), text.size()) != static_cast<long long>(text.size())) {
    text.clear();
    return Status::ioError;
  }
  return Status::ok;
}

Status MemoFile::readDbase3(uint64_t offset, long long fileSize, std::string& text) const {
  std::vector<char> chunk(blockSize_);
  uint64_t pos = offset;
  while (pos < static_cast<uint64_t>(fileSize)) {
    const long long n = readBytes(pos, chunk.data(), chunk.size());
    if (n <= 0) break;
    auto end = std::find(chunk.begin(), chunk.begin() + n, static_cast<char>(kDbase3End));
    text.append(chunk.begin(), end);
    if (end != chunk.begin() + n) return Status::ok;
    pos += static_cast<uint64_t>(n);
  }
  // No end mark before the end of the file: the memo was cut off.
  text.clear();
  return Status::memoUnreadable;
}

void MemoFile::setReadCache(bool on, size_t capacityBytes) {
  forgetRunBytes();
  readCacheOn_ = false;
  if (!on || !file_.isOpen()) return;
  if (!readCache_ || !readCache_->hasCapacity(capacityBytes))
    readCache_ = std::make_unique<ReadCache>(file_, capacityBytes);
  readCacheOn_ = true;
}

void MemoFile::forgetRunBytes() const {
  if (readCache_) readCache_->clear();
  runSize_ = -1;
}

long long MemoFile::diskRead(uint64_t offset, void* buffer, size_t size) const {
  if (readCacheOn_) return readCache_->readAt(offset, static_cast<uint8_t*>(buffer), size);
  return file_.readAt(offset, buffer, size);
}

long long MemoFile::fileSize() const {
  if (known_) return static_cast<long long>(diskSize_ + buffered_.size());
  if (!readCacheOn_) return file_.size();
  if (runSize_ < 0) runSize_ = file_.size();
  return runSize_;
}

long long MemoFile::readBytes(uint64_t offset, void* buffer, size_t size) const {
  if (!known_ || offset + size <= diskSize_) return diskRead(offset, buffer, size);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  if (offset < diskSize_) {
    const long long n = diskRead(offset, out, diskSize_ - offset);
    if (n < 0) return n;
    done = static_cast<size_t>(n);
    if (done < diskSize_ - offset) return n;
  }
  const uint64_t from = offset + done - diskSize_;
  if (from < buffered_.size()) {
    const size_t n = std::min<size_t>(size - done, buffered_.size() - from);
    std::copy_n(buffered_.begin() + static_cast<std::ptrdiff_t>(from), n, out + done);
    done += n;
  }
  return static_cast<long long>(done);
}

Status MemoFile::firstFreeBlock(uint64_t& first, uint8_t (&next)[4]) {
  if (known_) {
    first = nextBlock_;
    return Status::ok;
  }
  const long long size = file_.size();
  if (size < 0) return Status::ioError;
  // Always past the end of what is in the file: a header value below it may be
  // the head of a free chain whose blocks we do not track. A header value past
  // it means the file was cut short; extending it would make a cut-off memo
  // look whole again, so such a file takes no writes.
  first = std::max<uint64_t>(1, (uint64_t(size) + blockSize_ - 1) / blockSize_);
  if (file_.readAt(0, next, 4) != 4) return Status::ioError;
  if (readLe32(next) > first) return Status::damaged;
  if (soleWriter_) {
    // Nobody else appends: from here on the end of the file is ours to track.
    // A cut-off last block is padded with zeros, as a write past it would.
    known_ = true;
    diskSize_ = uint64_t(size);
    buffered_.assign(first * blockSize_ - diskSize_, 0);
    nextBlock_ = static_cast<uint32_t>(std::min<uint64_t>(first, 0xFFFFFFFFULL));
  }
  return Status::ok;
}

Status MemoFile::flush() {
  if (!known_ || (!dirty_ && buffered_.empty())) return Status::ok;
  forgetRunBytes();
  if (!buffered_.empty()) {
    if (Status s = file_.writeAt(diskSize_, buffered_.data(), buffered_.size()); s != Status::ok) return s;
    diskSize_ += buffered_.size();
    buffered_.clear();
  }
  if (dirty_) {
    uint8_t next[4];
    writeLe32(next, nextBlock_);
    if (Status s = file_.writeAt(0, next, 4); s != Status::ok) return s;
    dirty_ = false;
  }
  return Status::ok;
}

Status MemoFile::beginBulk() {
  bulkSize_ = -1;
  if (!file_.isOpen() || !file_.writable()) return Status::ok;
  if (Status s = flush(); s != Status::ok) return s;
  const long long size = file_.size();
  if (size < 0 || file_.readAt(0, bulkNext_, 4) != 4) return Status::ioError;
  bulkSize_ = size;
  return Status::ok;
}

Status MemoFile::rollBackBulk() {
  if (bulkSize_ < 0) return Status::ok;
  forgetRunBytes();
  buffered_.clear();
  dirty_ = false;
  known_ = false;  // the next write looks at the file again
  const auto size = static_cast<uint64_t>(bulkSize_);
  bulkSize_ = -1;
  Status result = Status::ok;
  const long long now = file_.size();
  if (now < 0 || (uint64_t(now) != size && file_.truncate(size) != Status::ok)) result = Status::ioError;
  uint8_t next[4] = {};
  if (file_.readAt(0, next, 4) != 4 ||
      (!std::equal(next, next + 4, bulkNext_) && file_.writeAt(0, bulkNext_, 4) != Status::ok))
    result = Status::ioError;
  return result;
}

Status MemoFile::write(std::string_view text, uint32_t& block, const LockWait& wait) {
  if (!file_.isOpen()) return Status::noMemoFile;
  if (!file_.writable()) return Status::readOnly;
  if (dbase3_ && text.find(static_cast<char>(kDbase3End)) != std::string_view::npos) return Status::badValue;
  forgetRunBytes();

  RangeLock lock;
  if (!soleWriter_) {
    if (Status s = lock.acquire(file_.fd(), kLockBase, 1, LockKind::exclusive, wait); s != Status::ok) return s;
  }
  uint64_t first = 0;
  uint8_t oldNext[4] = {};
  if (Status s = firstFreeBlock(first, oldNext); s != Status::ok) return s;

  const size_t used = dbase3_ ? text.size() + 2 : kBlockHeader + text.size();
  const uint64_t blocks = (used + blockSize_ - 1) / blockSize_;
  if (first + blocks > 0xFFFFFFFFULL) return Status::badValue;

  std::vector<uint8_t> single;
  std::vector<uint8_t>& bytes = known_ ? buffered_ : single;
  const size_t start = bytes.size();
  bytes.resize(start + blocks * blockSize_, 0);
  uint8_t* out = bytes.data() + start;
  if (dbase3_) {
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = kDbase3End;
    out[text.size() + 1] = kDbase3End;
  } else {
    std::copy_n(kBlockSignature, 4, out);
    writeLe32(out + 4, static_cast<uint32_t>(used));
    std::copy(text.begin(), text.end(), out + kBlockHeader);
  }
  block = static_cast<uint32_t>(first);
  if (known_) {
    nextBlock_ = static_cast<uint32_t>(first + blocks);
    dirty_ = true;
    return buffered_.size() >= kBufferLimit ? flush() : Status::ok;
  }
  // A failed write takes back what it may have left: the blocks past the
  // old end, and a next-free pointer written in part (one past the file's
  // end would make the file refuse every later memo).
  if (Status s = file_.writeAt(first * blockSize_, bytes.data(), bytes.size()); s != Status::ok) {
    block = 0;
    (void)file_.truncate(first * blockSize_);
    return s;
  }
  uint8_t newNext[4];
  writeLe32(newNext, static_cast<uint32_t>(first + blocks));
  if (Status s = file_.writeAt(0, newNext, 4); s != Status::ok) {
    block = 0;
    (void)file_.writeAt(0, oldNext, 4);
    (void)file_.truncate(first * blockSize_);
    return s;
  }
  if (syncBeforeUnlock_ && !soleWriter_) return file_.sync();
  return Status::ok;
}

}  // namespace dbase
