#include "table/table.h"

#include <algorithm>
#include <ctime>

#include "io/engine_log.h"
#include "io/file_system.h"
#include "io/folder_file_system.h"
#include "io/le_bytes.h"
#include "table/field_value.h"
#include "table/memo_compaction.h"
#include "table/table_paths.h"

namespace dbase {

CivilDate localToday();

Table::~Table() {
  // A bulk that was neither committed nor abandoned counts as not made.
  if (bulk_) (void)abortBulkAppend();
  flush();
}

Status Table::open(const std::string& path, const TableOptions& options, std::unique_ptr<Table>& out) {
  // A memo compaction stopped half way is finished before anyone reads the pair.
  if (Status c = finishMemoCompaction(path); c != Status::ok) return c;
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  t->options_ = options;
  Status s = options.readOnly ? Status::readOnly : t->file_.open(path, OsFile::Mode::readWrite);
  if (s == Status::readOnly) s = t->file_.open(path, OsFile::Mode::readOnly);
  if (s != Status::ok) return s;
  const io::FolderFileSystem& folder = io::folderFileSystemOf(path);
  if (t->file_.writable() && !folder.problem.empty() && !options.allowUnsafeSharing &&
      !io::unsafeSharingAllowedByEnvironment())
    return Status::unsafeFolder;
  t->syncBeforeUnlock_ = folder.syncBeforeUnlock;
  if (Status l = acquireShareLocks(t->file_.fd(), options.share, t->file_.writable(), options.lockWait);
      l != Status::ok)
    return l;
  if (Status h = t->load(); h != Status::ok) return h;
  t->soleWriter_ = t->file_.writable() && options.share != ShareMode::denyNone;
  t->memo_.setSoleWriter(t->soleWriter_);
  t->memo_.setSyncBeforeUnlock(t->syncBeforeUnlock_);
  t->onDisk_ = t->header_.recordCount;
  out = std::move(t);
  return Status::ok;
}

Status Table::load() {
  uint8_t prefix[kHeaderPrefix];
  if (file_.readAt(0, prefix, kHeaderPrefix) != kHeaderPrefix) return Status::badHeader;
  std::vector<uint8_t> bytes(std::max<size_t>(headerLengthOf(prefix), kHeaderPrefix));
  if (file_.readAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) return Status::badHeader;
  if (Status s = parseHeader(bytes, header_); s != Status::ok) return s;
  if (header_.hasMemoFields()) {
    memoPath_ = findIgnoringCase(withExtension(path_, ".DBT"));
    if (memoPath_.empty()) {
      memoStatus_ = Status::noMemoFile;
    } else {
      memoStatus_ = memo_.open(memoPath_, header_.dbase3Memo(), file_.writable());
      if (memoStatus_ == Status::notFound) memoStatus_ = Status::noMemoFile;
    }
  }
  return Status::ok;
}

Status Table::create(const std::string& path, std::vector<FieldDesc> fields, bool overwrite,
                     const TableOptions& options, std::unique_ptr<Table>& out) {
  TableHeader h;
  const int recordLength = layoutFields(fields);
  if (recordLength == 0) return Status::badLayout;
  h.fields = std::move(fields);
  h.recordLength = static_cast<uint16_t>(recordLength);
  h.version = h.hasMemoFields() ? 0x8B : 0x03;
  h.languageDriver = kLanguageAnsi;
  h.lastUpdate = options.today ? options.today() : localToday();

  std::string memoPath;
  if (h.hasMemoFields()) {
    const std::string existing = findIgnoringCase(withExtension(path, ".DBT"));
    if (!existing.empty() && !overwrite) return Status::exists;
    memoPath = existing.empty() ? withExtension(path, ".DBT") : existing;
  }
  {
    OsFile f;
    Status s = f.open(path, overwrite ? OsFile::Mode::readWrite : OsFile::Mode::createNew);
    if (s == Status::notFound && overwrite) s = f.open(path, OsFile::Mode::createNew);
    if (s != Status::ok) return s;
    // Never cut a table from under someone who has it open.
    if (acquireShareLocks(f.fd(), ShareMode::denyAll, true, options.lockWait) != Status::ok) return Status::locked;
    std::vector<uint8_t> bytes = buildHeader(h);
    bytes.push_back(kEofMark);
    if (Status t = f.truncate(0); t != Status::ok) return t;
    if (Status w = f.writeAt(0, bytes.data(), bytes.size()); w != Status::ok) return w;
  }
  if (!memoPath.empty()) {
    // A memo file that is to be new is made as new: a name taken meanwhile is never written through.
    if (Status m = MemoFile::create(memoPath, stemOf(path), overwrite); m != Status::ok) return m;
  }
  return open(path, options, out);
}

int Table::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    const std::string& f = header_.fields[i].name;
    if (f.size() == name.size() &&
        std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      return static_cast<int>(i);
  }
  return -1;
}

std::vector<uint8_t> Table::blankRecord() const {
  return std::vector<uint8_t>(header_.recordLength, ' ');
}

uint64_t Table::recordOffset(uint32_t recNo) const {
  return header_.headerLength + uint64_t(recNo - 1) * header_.recordLength;
}

Status Table::readCount(uint32_t& count) const {
  uint8_t b[4];
  if (file_.readAt(4, b, 4) != 4) return Status::ioError;
  count = readLe32(b);
  return Status::ok;
}

// Writes must see the file as it is: the kept blocks go for the length of
// the write and start over empty after it.
class Table::ReadCachePause {
 public:
  explicit ReadCachePause(Table& t) : table_(t), wasOn_(t.readCacheOn_) {
    if (wasOn_) table_.setReadCache(false);
  }
  ~ReadCachePause() {
    if (wasOn_) table_.setReadCache(true, table_.readCacheBytes_);
  }
  ReadCachePause(const ReadCachePause&) = delete;
  ReadCachePause& operator=(const ReadCachePause&) = delete;

 private:
  Table& table_;
  bool wasOn_;
};

void Table::setReadCache(bool on, size_t capacityBytes) {
  readCacheOn_ = false;
  if (readCache_) readCache_->clear();
  memo_.setReadCache(on, capacityBytes);
  if (!on) return;
  uint32_t count = 0;
  readRecordCount(count);  // the snapshot's count
  readCacheBytes_ = capacityBytes;
  if (!readCache_ || !readCache_->hasCapacity(capacityBytes))
    readCache_ = std::make_unique<ReadCache>(file_, capacityBytes);
  readCacheOn_ = true;
}

void Table::prefetchRecord(uint32_t recNo) {
  if (!readCacheOn_ || recNo == 0 || recNo > header_.recordCount || (soleWriter_ && recNo > onDisk_)) return;
  readCache_->prefetch(recordOffset(recNo), header_.recordLength);
}

Status Table::readRecordCount(uint32_t& count) {
  if (soleWriter_ || readCacheOn_) {
    count = header_.recordCount;
    return Status::ok;
  }
  if (Status s = readCount(count); s != Status::ok) return s;
  header_.recordCount = count;
  return Status::ok;
}

uint32_t Table::recordCount() {
  uint32_t count = 0;
  readRecordCount(count);
  return header_.recordCount;
}

FileFacts Table::facts() {
  flush();
  // A sole writer has nobody to wait for. Without the lock (it was not had in
  // time) the figures are still the best there are.
  RangeLock settled;
  if (!soleWriter_) (void)settled.acquire(file_.fd(), kHeaderLockOffset, 1, LockKind::shared, options_.lockWait);
  return factsWithoutLock();
}

FileFacts Table::factsWithoutLock() {
  flush();
  FileFacts f;
  const uint32_t count = recordCount();
  f.count = count;
  f.fileSize = file_.size();
  f.expectedSize = header_.headerLength + uint64_t(count) * header_.recordLength;
  if (f.fileSize > header_.headerLength) {
    const uint64_t data = uint64_t(f.fileSize) - header_.headerLength;
    const uint64_t whole = data / header_.recordLength;
    f.recordsInFile = static_cast<uint32_t>(std::min<uint64_t>(whole, 0xFFFFFFFFULL));
    // A lone trailing end mark is not a cut-off record.
    const uint64_t rest = data % header_.recordLength;
    uint8_t last = 0;
    f.partialRecord =
        rest > 1 || (rest == 1 && (file_.readAt(uint64_t(f.fileSize) - 1, &last, 1) != 1 || last != kEofMark));
  }
  uint8_t mark = 0;
  f.endMark = file_.readAt(f.expectedSize, &mark, 1) == 1 && mark == kEofMark;
  return f;
}

Status Table::readRecord(uint32_t recNo, std::vector<uint8_t>& record) {
  record.assign(header_.recordLength, ' ');
  if (recNo == 0) return Status::outOfRange;
  if (recNo > header_.recordCount && recNo > recordCount()) return Status::outOfRange;
  if (heldHead(recNo)) {
    std::copy(bulk_->head.begin(), bulk_->head.end(), record.begin());
    return Status::ok;
  }
  if (soleWriter_ && recNo > onDisk_) {
    const size_t at = size_t(recNo - onDisk_ - 1) * header_.recordLength;
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
    return Status::ok;
  }
  const long long n = readCacheOn_ ? readCache_->readAt(recordOffset(recNo), record.data(), record.size())
                                   : file_.readAt(recordOffset(recNo), record.data(), record.size());
  if (n < 0) return Status::ioError;
  if (n < static_cast<long long>(record.size())) return Status::recordUnreadable;
  return Status::ok;
}

Status Table::checkLength(uint32_t count) const {
  const long long size = file_.size();
  if (size < 0) return Status::ioError;
  const uint64_t expected = header_.headerLength + uint64_t(count) * header_.recordLength;
  if (uint64_t(size) == expected) return Status::ok;
  // One byte more is the end-of-file mark, or the first of a record that
  // a writer which stopped left behind.
  uint8_t mark = 0;
  if (uint64_t(size) == expected + 1 && file_.readAt(expected, &mark, 1) == 1 && mark == kEofMark) return Status::ok;
  return Status::damaged;
}

CivilDate Table::today() const {
  return options_.today ? options_.today() : localToday();
}

CivilDate localToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Only the date: the count belongs to whoever holds the header lock.
Status Table::writeDate() {
  uint8_t prefix[8] = {};
  encodeDateAndCount(prefix, today(), 0);
  return file_.writeAt(1, prefix + 1, 3);
}

Status Table::writeDateAndCount(uint32_t count) {
  uint8_t prefix[8] = {};
  encodeDateAndCount(prefix, today(), count);
  return file_.writeAt(1, prefix + 1, 7);
}

// Every change is all or nothing towards the maintainers: when the write or
// an index update fails, the record goes back as it was and the status says
// why; only when that undo fails too are the maintainers told to mark
// themselves as needing a rebuild.
Status Table::notify(const RecordChange& change, const std::function<Status()>& write,
                     const std::function<Status()>& undo) {
  size_t passed = 0;
  Status refused = Status::ok;
  for (; passed < maintainers_.size(); ++passed) {
    refused = maintainers_[passed]->check(change);
    if (refused != Status::ok) break;
  }
  if (refused != Status::ok) {
    for (size_t i = 0; i < passed; ++i) maintainers_[i]->abandon(change, true);
    return refused;
  }
  if (const Status written = write(); written != Status::ok) {
    const bool restored = undo() == Status::ok;
    for (IndexMaintainer* m : maintainers_) m->abandon(change, restored);
    return written;
  }
  for (size_t i = 0; i < maintainers_.size(); ++i) {
    if (maintainers_[i]->apply(change) == Status::ok) continue;
    // The failed maintainer has put its own part back already.
    const bool restored = undo() == Status::ok;
    for (size_t j = 0; j < maintainers_.size(); ++j) {
      if (j < i) maintainers_[j]->abandon(change, false);  // applied: only a rebuild takes it back
      if (j > i) maintainers_[j]->abandon(change, restored);
    }
    if (!restored) maintainers_[i]->abandon(change, false);
    return Status::indexError;
  }
  return Status::ok;
}

Status Table::checkSoleLength() {
  if (lengthChecked_) return Status::ok;
  const Status s = checkLength(onDisk_);
  lengthChecked_ = s == Status::ok;
  return s;
}

Status Table::checkWritable() {
  if (!file_.writable()) return Status::readOnly;
  if (soleWriter_) return checkSoleLength();
  return checkSharedLength();
}

Status Table::checkSharedLength() {
  {
    // An appender holds the header lock from writing its record until the
    // count is updated; in between, length and count legitimately disagree.
    RangeLock header;
    if (Status s = header.acquire(file_.fd(), kHeaderLockOffset, 1, LockKind::shared, options_.lockWait);
        s != Status::ok)
      return s;
    const Status s = checkLength(recordCount());
    if (s != Status::damaged) return s;
  }
  // Nobody is appending, yet they disagree: a writer stopped half way.
  return recoverTailUnlocked();
}

Status Table::recoverTailUnlocked() {
  RangeLock appendAndHeaderLock;
  if (Status s = appendAndHeaderLock.acquire(file_.fd(), kHeaderLockOffset, 2, LockKind::exclusive, options_.lockWait);
      s != Status::ok)
    return s;
  uint32_t count = 0;
  if (Status s = readCount(count); s != Status::ok) return s;
  header_.recordCount = count;
  return recoverTail(count);
}

// What a writer can leave when it stops half way (it is killed, or the
// machine loses power), and what the next writer makes of it:
//   whole records past the count (written, count not yet raised): taken in,
//     the count raised and the indexes rebuilt, as the header repair would;
//     a record that starts with anything but a deletion mark is no record of
//     ours and ends what is taken in;
//   a cut-off record or a stray byte after the last counted record: cut off,
//     and the end-of-file mark written again.
// A count larger than the file (records counted but missing) is damage no
// writer can put right: it stays `damaged`, for the header repair.
Status Table::recoverTail(uint32_t& count) {
  const uint64_t end = header_.headerLength + uint64_t(count) * header_.recordLength;
  // Nearly always the file ends right after the last record, or its end
  // mark: one read around that end shows it (the byte before the end is
  // the last record's, or the header's terminator). One call, not a loop
  // until the end of the file: a read of a plain file comes back short
  // only where the file ends.
  uint8_t around[3] = {};
  const long long got = io::files().pread(file_.fd(), around, sizeof around, static_cast<off_t>(end - 1));
  if (got == 1 || (got == 2 && around[1] == kEofMark)) return Status::ok;
  const long long size = file_.size();
  if (size < 0) return Status::ioError;
  if (uint64_t(size) < end) return Status::damaged;
  if (uint64_t(size) == end) return Status::ok;
  uint8_t mark = 0;
  if (file_.readAt(end, &mark, 1) != 1) return Status::ioError;
  if (uint64_t(size) == end + 1 && mark == kEofMark) return Status::ok;

  const uint64_t whole = (uint64_t(size) - header_.headerLength) / header_.recordLength;
  uint32_t taken = 0;
  for (uint64_t n = uint64_t(count) + 1; n <= whole && n < 0xFFFFFFFFULL; ++n) {
    uint8_t flag = 0;
    if (file_.readAt(recordOffset(static_cast<uint32_t>(n)), &flag, 1) != 1) return Status::ioError;
    if (flag != ' ' && flag != '*') break;
    ++taken;
  }
  Status result = Status::ok;
  if (taken > 0) {
    // Every index is marked before the count goes up, so that a stop in
    // between leaves indexes that say they need a rebuild, never ones that
    // silently lack the records.
    size_t begun = 0;
    for (; begun < maintainers_.size() && result == Status::ok; ++begun)
      result = maintainers_[begun]->beginRecovery();
    if (result != Status::ok) --begun;
    if (result == Status::ok) result = writeDateAndCount(count + taken);
    const bool raised = result == Status::ok;
    for (size_t i = 0; i < begun; ++i) {
      const Status e = maintainers_[i]->endRecovery(raised);
      if (result == Status::ok && e != Status::ok) result = Status::indexError;
    }
    if (!raised) return result;
    io::logLine(path_ + ": took in " + std::to_string(taken) + " record(s) that a writer which stopped left past the " +
                "header count of " + std::to_string(count) + "; the count is now " + std::to_string(count + taken));
    count += taken;
    header_.recordCount = count;
  }
  const uint64_t newEnd = header_.headerLength + uint64_t(count) * header_.recordLength;
  if (uint64_t(size) > newEnd + 1 || mark != kEofMark || taken > 0) {
    if (Status t = file_.truncate(newEnd); t != Status::ok) return t;
    if (Status w = file_.writeAt(newEnd, &kEofMark, 1); w != Status::ok) return w;
    if (uint64_t(size) > newEnd + 1)
      io::logLine(path_ + ": cut off " + std::to_string(uint64_t(size) - newEnd) +
                  " byte(s) of a record that a writer which stopped left unfinished after record " +
                  std::to_string(count));
  }
  return result;
}

Status Table::writeRecord(uint32_t recNo, std::span<const uint8_t> record) {
  if (!file_.writable()) return Status::readOnly;
  ReadCachePause fresh(*this);
  if (record.size() != header_.recordLength) return Status::badValue;
  if (recNo == 0 || recNo > recordCount()) return Status::outOfRange;
  if (soleWriter_) {
    if (Status s = checkSoleLength(); s != Status::ok) return s;
    // A bulk undoes appends only: the records before it stay as they are.
    if (bulk_ && recNo <= bulk_->startCount) return Status::readOnly;
    std::vector<uint8_t> before;
    if (Status s = readRecord(recNo, before); s != Status::ok) return s;
    const bool onlyMark = std::equal(before.begin() + 1, before.end(), record.begin() + 1);
    RecordChange change{onlyMark ? RecordChange::Kind::deletionMark : RecordChange::Kind::rewrite, recNo, before,
                        record};
    const auto put = [&](std::span<const uint8_t> bytes) {
      if (heldHead(recNo)) {
        std::copy(bytes.begin(), bytes.end(), bulk_->head.begin());
        return Status::ok;
      }
      if (recNo <= onDisk_) return file_.writeAt(recordOffset(recNo), bytes.data(), bytes.size());
      std::copy(bytes.begin(), bytes.end(),
                pending_.begin() + static_cast<std::ptrdiff_t>(size_t(recNo - onDisk_ - 1) * bytes.size()));
      return Status::ok;
    };
    return notify(
        change,
        [&] {
          headerDirty_ = true;  // the date
          return put(record);
        },
        [&] { return put(before); });
  }
  RangeLock lock;
  if (Status s = lock.acquire(file_.fd(), recordLockOffset(recNo), 1, LockKind::exclusive, options_.lockWait);
      s != Status::ok)
    return s;
  if (Status s = checkSharedLength(); s != Status::ok) return s;
  std::vector<uint8_t> before;
  if (Status s = readRecord(recNo, before); s != Status::ok) return s;
  const bool onlyMark = std::equal(before.begin() + 1, before.end(), record.begin() + 1);
  RecordChange change{onlyMark ? RecordChange::Kind::deletionMark : RecordChange::Kind::rewrite, recNo, before, record};
  const Status s = notify(
      change,
      [&] {
        Status w = file_.writeAt(recordOffset(recNo), record.data(), record.size());
        if (w != Status::ok) return w;
        return writeDate();
      },
      [&] { return file_.writeAt(recordOffset(recNo), before.data(), before.size()); });
  syncBeforeUnlock();
  return s;
}

Status Table::appendRecord(std::span<const uint8_t> record, uint32_t& recNo) {
  if (!file_.writable()) return Status::readOnly;
  if (record.size() != header_.recordLength) return Status::badValue;
  ReadCachePause fresh(*this);
  return soleWriter_ ? appendSole(record, recNo) : appendShared(record, recNo);
}

Status Table::appendSole(std::span<const uint8_t> record, uint32_t& recNo) {
  if (Status s = checkSoleLength(); s != Status::ok) return s;
  if (header_.recordCount == 0xFFFFFFFFU) return Status::damaged;
  const uint32_t newRecNo = header_.recordCount + 1;
  RecordChange change{RecordChange::Kind::append, newRecNo, {}, record};
  // The write and its undo capture two pointers only, so that neither
  // std::function allocates: this runs once per record of a bulk fill.
  struct Append {
    std::span<const uint8_t> record;
    uint32_t newRecNo;
    bool wasDirty;
    bool added = false;
  } a{record, newRecNo, headerDirty_};
  Status s = notify(
      change,
      [this, &a] {
        // Flush before adding, so that a failed write leaves this record out
        // (the buffered ones stay buffered for the next flush).
        if (pending_.size() + a.record.size() > kBufferLimit) {
          if (Status f = flushRecords(); f != Status::ok) return f;
        }
        if (pending_.capacity() == 0) pending_.reserve(kBufferLimit + 1);
        pending_.insert(pending_.end(), a.record.begin(), a.record.end());
        header_.recordCount = a.newRecNo;
        headerDirty_ = true;
        a.added = true;
        return Status::ok;
      },
      [this, &a] {
        if (a.added) {
          pending_.resize(pending_.size() - a.record.size());
          header_.recordCount = a.newRecNo - 1;
          headerDirty_ = a.wasDirty || onDisk_ != header_.recordCount;
        }
        return Status::ok;
      });
  if (s == Status::ok) recNo = newRecNo;
  return s;
}

Status Table::flushRecords() {
  if (!pending_.empty()) {
    // A bulk's first record stays out of the file until its commit.
    size_t skip = 0;
    if (bulk_ && onDisk_ == bulk_->startCount) {
      skip = header_.recordLength;
      bulk_->head.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(skip));
    }
    pending_.push_back(kEofMark);
    const Status w = file_.writeAt(recordOffset(onDisk_ + 1) + skip, pending_.data() + skip, pending_.size() - skip);
    pending_.pop_back();
    if (w != Status::ok) {
      if (skip) bulk_->head.clear();
      return w;
    }
    onDisk_ = header_.recordCount;
    pending_.clear();
  }
  // A bulk's count is written by its commit alone.
  if (headerDirty_ && !bulk_) {
    if (Status w = writeDateAndCount(header_.recordCount); w != Status::ok) return w;
    headerDirty_ = false;
  }
  return Status::ok;
}

Status Table::beginBulkAppend() {
  if (!file_.writable()) return Status::readOnly;
  if (options_.share != ShareMode::denyAll) return Status::locked;
  if (bulk_) return Status::ok;
  ReadCachePause fresh(*this);
  // What came before the bulk is on the disk as its starting point.
  if (Status s = flush(); s != Status::ok) return s;
  if (Status s = checkSoleLength(); s != Status::ok) return s;
  auto b = std::make_unique<Bulk>();
  b->startCount = header_.recordCount;
  b->startSize = file_.size();
  if (b->startSize < 0 || file_.readAt(0, b->startPrefix, sizeof b->startPrefix) != sizeof b->startPrefix)
    return Status::ioError;
  const uint64_t end = recordOffset(b->startCount + 1);
  if (uint64_t(b->startSize) > end && file_.readAt(end, &b->byteAtHead, 1) != 1) return Status::ioError;
  if (Status s = memo_.beginBulk(); s != Status::ok) return s;
  bulk_ = std::move(b);
  for (size_t i = 0; i < maintainers_.size(); ++i) {
    if (const Status s = maintainers_[i]->bulkBegun(); s != Status::ok) {
      for (size_t j = 0; j < i; ++j) (void)maintainers_[j]->bulkEnded(false);
      memo_.keepBulk();
      bulk_.reset();
      return s;
    }
  }
  return Status::ok;
}

// The records and memos past the count reach the disk first, the bulk's
// first record once they are there, the count last: a stop at any moment
// before leaves records that no later writer takes in (the first one's
// slot does not start with a deletion mark), a stop after it the whole bulk.
Status Table::commitBulkAppend() {
  if (!bulk_) return Status::ok;
  ReadCachePause fresh(*this);
  Bulk& b = *bulk_;
  const uint32_t count = header_.recordCount;
  Status s = memo_.flush();
  if (s == Status::ok) s = flushRecords();
  if (s == Status::ok) s = memo_.sync();
  if (s == Status::ok) s = file_.sync();
  for (size_t i = 0; s == Status::ok && i < maintainers_.size(); ++i) s = maintainers_[i]->bulkCommitting();
  if (s == Status::ok && !b.head.empty()) {
    b.headWritten = true;
    s = file_.writeAt(recordOffset(b.startCount + 1), b.head.data(), b.head.size());
    if (s == Status::ok) s = file_.sync();
  }
  if (s == Status::ok && count != b.startCount) {
    b.countWritten = true;
    s = writeDateAndCount(count);
    if (s == Status::ok) s = file_.sync();
  }
  if (s != Status::ok) {
    (void)abortBulkAppend();
    return s;
  }
  memo_.keepBulk();
  bulk_.reset();
  headerDirty_ = false;
  return endBulkForMaintainers(true);
}

Status Table::abortBulkAppend() {
  if (!bulk_) return Status::ok;
  ReadCachePause fresh(*this);
  const std::unique_ptr<Bulk> b = std::move(bulk_);
  pending_.clear();
  header_.recordCount = b->startCount;
  onDisk_ = b->startCount;
  headerDirty_ = false;
  Status result = Status::ok;
  // The count first: once it is back, everything after it lies past it.
  if (b->countWritten && file_.writeAt(1, b->startPrefix + 1, 7) != Status::ok) result = Status::ioError;
  const long long size = file_.size();
  if (size < 0 || (size != b->startSize && file_.truncate(uint64_t(b->startSize)) != Status::ok))
    result = Status::ioError;
  const uint64_t end = recordOffset(b->startCount + 1);
  if (b->headWritten && uint64_t(b->startSize) > end && file_.writeAt(end, &b->byteAtHead, 1) != Status::ok)
    result = Status::ioError;
  if (memo_.rollBackBulk() != Status::ok) result = Status::ioError;
  if (const Status e = endBulkForMaintainers(false); result == Status::ok) result = e;
  return result;
}

Status Table::endBulkForMaintainers(bool committed) {
  Status result = Status::ok;
  for (IndexMaintainer* m : maintainers_)
    if (m->bulkEnded(committed) != Status::ok) result = Status::indexError;
  return result;
}

Status Table::flush() {
  if (!soleWriter_) return Status::ok;
  ReadCachePause fresh(*this);
  // Memos first: a record on disk never points at a memo that is not.
  if (Status m = memo_.flush(); m != Status::ok) return m;
  return flushRecords();
}

Status Table::sync() {
  if (Status f = flush(); f != Status::ok) return f;
  if (!file_.writable()) return Status::ok;
  if (Status s = memo_.sync(); s != Status::ok) return s;
  return file_.sync();
}

void Table::startWriteback() {
  file_.startWriteback();
  memo_.startWriteback();
}

Status Table::appendShared(std::span<const uint8_t> record, uint32_t& recNo) {
  // The header and append bytes lie side by side: one request takes both at
  // once (to every other opener the same as taking them one after the other).
  static_assert(kAppendLockOffset == kHeaderLockOffset + 1);
  RangeLock appendAndHeaderLock;
  const int fd = file_.fd();
  if (Status s = appendAndHeaderLock.acquire(fd, kHeaderLockOffset, 2, LockKind::exclusive, options_.lockWait);
      s != Status::ok)
    return s;
  uint32_t count = 0;
  if (Status s = readCount(count); s != Status::ok) return s;
  header_.recordCount = count;
  if (Status s = recoverTail(count); s != Status::ok) return s;
  if (count == 0xFFFFFFFFU) return Status::damaged;
  const uint32_t newRecNo = count + 1;
  // The new record's lock lies below the header's, the records' in between
  // are others' business: this opener holds none of them (each of its
  // rewrites lets go of its record before it returns), so one unlock of
  // the whole stretch releases the three.
  if (Status s = appendAndHeaderLock.extendDown(recordLockOffset(newRecNo), LockKind::exclusive, options_.lockWait);
      s != Status::ok)
    return s;
  RecordChange change{RecordChange::Kind::append, newRecNo, {}, record};
  Status s = notify(
      change,
      [&] {
        pending_.assign(record.begin(), record.end());  // unused otherwise by a shared opener
        pending_.push_back(kEofMark);
        Status w = file_.writeAt(recordOffset(newRecNo), pending_.data(), pending_.size());
        pending_.clear();
        if (w != Status::ok) return w;
        return writeDateAndCount(newRecNo);
      },
      [&] {
        // The count first: once it is back, the record lies beyond it. The
        // record's first byte took the place of the end-of-file mark: put
        // the mark back, or the file ends in a stray byte.
        const Status c = writeDateAndCount(count);
        const uint64_t end = recordOffset(newRecNo);
        const Status t = file_.truncate(end);
        const Status m = t == Status::ok ? file_.writeAt(end, &kEofMark, 1) : t;
        return c == Status::ok && m == Status::ok ? Status::ok : Status::ioError;
      });
  if (s == Status::ok) {
    header_.recordCount = newRecNo;
    recNo = newRecNo;
  }
  syncBeforeUnlock();
  return s;
}

void Table::syncBeforeUnlock() {
  // A failure shows at the next write or sync; the change itself is made.
  if (syncBeforeUnlock_ && !soleWriter_) (void)file_.sync();
}

Status Table::setDeleted(uint32_t recNo, bool deleted) {
  std::vector<uint8_t> record;
  if (Status s = readRecord(recNo, record); s != Status::ok) return s;
  record[0] = deleted ? '*' : ' ';
  return writeRecord(recNo, record);
}

Status Table::readMemo(std::span<const uint8_t> record, const FieldDesc& field, std::string& text) const {
  text.clear();
  const std::optional<uint32_t> block = parseMemoPointer(fieldBytes(record, field));
  if (!block) return Status::memoUnreadable;
  if (*block == 0) return Status::ok;
  if (memoStatus_ != Status::ok) return Status::memoUnreadable;
  return memo_.read(*block, text);
}

Status Table::writeMemo(std::string_view text, uint32_t& block) {
  block = 0;
  if (text.empty()) return Status::ok;
  if (memoStatus_ != Status::ok)
    return memoStatus_ == Status::noMemoFile || memoStatus_ == Status::notPlainFile ? memoStatus_ : Status::damaged;
  return memo_.write(text, block, options_.lockWait);
}

Status Table::writeIndexFlags(bool productionIndex, const std::vector<bool>& fieldTagged) {
  if (!file_.writable()) return Status::readOnly;
  RangeLock headerLock;
  if (Status s = headerLock.acquire(file_.fd(), kHeaderLockOffset, 1, LockKind::exclusive, options_.lockWait);
      s != Status::ok)
    return s;
  const uint8_t flag = productionIndex ? 1 : 0;
  if (Status s = file_.writeAt(28, &flag, 1); s != Status::ok) return s;
  header_.productionIndex = flag;
  for (size_t i = 0; i < fieldTagged.size() && i < header_.fields.size(); ++i) {
    const uint8_t tagged = fieldTagged[i] ? 1 : 0;
    if (Status s = file_.writeAt(kHeaderPrefix + kDescriptorSize * i + 31, &tagged, 1); s != Status::ok) return s;
  }
  return Status::ok;
}

void Table::addIndexMaintainer(IndexMaintainer* maintainer) {
  maintainers_.push_back(maintainer);
}

void Table::removeIndexMaintainer(IndexMaintainer* maintainer) {
  maintainers_.erase(std::remove(maintainers_.begin(), maintainers_.end(), maintainer), maintainers_.end());
}

bool Table::openedElsewhere() const {
  return dbase::openedElsewhere(file_.fd());
}

bool tableOpenedElsewhere(const std::string& path) {
  OsFile f;
  if (f.open(path, OsFile::Mode::readOnly) != Status::ok) return true;
  return openedElsewhere(f.fd());
}

}  // namespace dbase
