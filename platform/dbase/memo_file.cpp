/*
 * Stores each memo as a run of whole blocks in a file that starts with a header. open() settles
 * the layout and block size, on which every later offset depends; read() turns a block number into
 * an offset and hands over to the reader for that layout. write() appends under an exclusive lock
 * and moves the header's next-block number on only after the memo itself is written.
 */
#include "memo_file.h"

#include <algorithm>
#include <vector>

#include "le_bytes.h"

namespace dbase {
namespace {

constexpr uint8_t kBlockSignature[4] = {0xFF, 0xFF, 0x08, 0x00};
// The signature and a 32-bit length. The stored length counts these 8 bytes as well, so a 5-byte
// memo stores 13.
constexpr uint32_t kBlockHeader = 8;
constexpr uint8_t kDbase3End = 0x1A;

}  // namespace

Status MemoFile::open(const std::string& path, bool dbase3, bool writable) {
  Status s = file_.open(path, writable ? OsFile::Mode::readWrite : OsFile::Mode::readOnly);
  // A file that may not be written is still opened for reading; open() then succeeds and write()
  // returns readOnly.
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
    // A size of 0 in the header keeps the default of 512.
    if (size != 0) blockSize_ = size;
    if (blockSize_ % 512 != 0) {
      file_.close();
      return Status::badHeader;
    }
  }
  return Status::ok;
}

// The header fills one whole block, so the first memo goes to block 1, the number stored at offset
// 0. blockSize must be a non-zero multiple of 512 that fits the 16-bit field, as open() reads it
// back from there.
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
  uint8_t b[4] = {};
  if (file_.readAt(0, b, 4) != 4) return 0;
  return readLe32(b);
}

Status MemoFile::read(uint32_t block, std::string& text) const {
  text.clear();
  if (!file_.isOpen()) return Status::noMemoFile;
  const long long size = file_.size();
  if (size < 0) return Status::ioError;
  // Multiplied in 64 bits: block 9,000,000 of 512 bytes starts at 4,608,000,000, beyond 32 bits.
  const uint64_t offset = uint64_t(block) * blockSize_;
  // Block 0 is the header and never a memo.
  if (block == 0 || offset >= static_cast<uint64_t>(size)) return Status::memoUnreadable;
  return dbase3_ ? readDbase3(offset, size, text) : readDbase4(offset, size, text);
}

Status MemoFile::readDbase4(uint64_t offset, long long fileSize, std::string& text) const {
  uint8_t head[kBlockHeader];
  if (file_.readAt(offset, head, kBlockHeader) != kBlockHeader) return Status::memoUnreadable;
  if (!std::equal(head, head + 4, kBlockSignature)) return Status::memoUnreadable;
  const uint32_t total = readLe32(head + 4);
  // A length below 8 would make the subtraction below wrap to a huge size; exactly 8 is an empty
  // memo.
  if (total < kBlockHeader || offset + total > static_cast<uint64_t>(fileSize)) return Status::memoUnreadable;
  text.resize(total - kBlockHeader);
  if (file_.readAt(offset + kBlockHeader, text.data(), text.size()) != static_cast<long long>(text.size())) {
    text.clear();
    return Status::ioError;
  }
  return Status::ok;
}

Status MemoFile::readDbase3(uint64_t offset, long long fileSize, std::string& text) const {
  // This layout stores no length, so the text is gathered one chunk at a time until the end mark
  // turns up.
  std::vector<char> chunk(blockSize_);
  uint64_t pos = offset;
  while (pos < static_cast<uint64_t>(fileSize)) {
    const long long n = file_.readAt(pos, chunk.data(), chunk.size());
    if (n <= 0) break;
    // Only the n bytes just read are searched; after a short read the rest of the chunk is left
    // over from earlier.
    auto end = std::find(chunk.begin(), chunk.begin() + n, static_cast<char>(kDbase3End));
    text.append(chunk.begin(), end);
    if (end != chunk.begin() + n) return Status::ok;
    pos += static_cast<uint64_t>(n);
  }
  // No end mark before the end of the file: the memo was cut off.
  text.clear();
  return Status::memoUnreadable;
}

Status MemoFile::write(std::string_view text, uint32_t& block, const LockWait& wait) {
  if (!file_.isOpen()) return Status::noMemoFile;
  if (!file_.writable()) return Status::readOnly;
  // readDbase3 stops at the first end mark, so a text containing one would come back cut short.
  if (dbase3_ && text.find(static_cast<char>(kDbase3End)) != std::string_view::npos) return Status::badValue;

  RangeLock lock;
  // Locked before the size is read, so two writers cannot choose the same fresh blocks.
  if (Status s = lock.acquire(file_.fd(), kLockBase, 1, LockKind::exclusive, wait); s != Status::ok) return s;
  const long long size = file_.size();
  if (size < 0) return Status::ioError;

  std::vector<uint8_t> bytes;
  if (dbase3_) {
    bytes.assign(text.begin(), text.end());
    bytes.push_back(kDbase3End);
    bytes.push_back(kDbase3End);
  } else {
    bytes.resize(kBlockHeader + text.size());
    std::copy_n(kBlockSignature, 4, bytes.begin());
    writeLe32(bytes.data() + 4, static_cast<uint32_t>(bytes.size()));
    std::copy(text.begin(), text.end(), bytes.begin() + kBlockHeader);
  }
  // Rounded up to whole blocks: 600 bytes of dBASE IV text make 608 with the header, so 2 blocks
  // of 512. The rest is filled with zeros.
  const uint64_t blocks = (bytes.size() + blockSize_ - 1) / blockSize_;
  bytes.resize(blocks * blockSize_, 0);

  // Always past the end of what is in the file: a header value below it may be
  // the head of a free chain whose blocks we do not track. A header value past
  // it means the file was cut short; extending it would make a cut-off memo
  // look whole again, so such a file takes no writes.
  const uint64_t first = std::max<uint64_t>(1, (uint64_t(size) + blockSize_ - 1) / blockSize_);
  // With 512-byte blocks and a file of 1024 bytes, first is 2: a header value of 2 or less passes,
  // 3 is refused.
  if (nextFreeBlock() > first) return Status::damaged;
  if (first + blocks > 0xFFFFFFFFULL) return Status::badValue;
  if (Status s = file_.writeAt(first * blockSize_, bytes.data(), bytes.size()); s != Status::ok) return s;
  // The header follows the memo. The other way round, a failed memo write would leave a next block
  // past the end of the file, and later writes would be refused as damaged.
  uint8_t newNext[4];
  writeLe32(newNext, static_cast<uint32_t>(first + blocks));
  if (Status s = file_.writeAt(0, newNext, 4); s != Status::ok) return s;
  // The caller's block number is set only once both writes have succeeded.
  block = static_cast<uint32_t>(first);
  return Status::ok;
}

}  // namespace dbase
