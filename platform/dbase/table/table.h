// table.h - one open dBASE table (DBF with its DBT memo file).
//
// Reads never write: opening or reading a damaged table leaves its bytes as
// they are. Writes take the dBASE record/header/append locks (file_locks.h),
// re-read the header count under them, and are refused with Status::damaged
// when the file's length does not match its header.
//
// A table opened for writing with deny write or deny all is written by this
// opener alone. Then the engine takes no per-record locks, keeps the count,
// date and end mark in memory, and gathers appended records (and new memos)
// in a buffer; flush() writes them, as does reaching the buffer limit,
// anything that reads the file as a whole (facts()) and closing. Readers in
// other processes see the appends after a flush. A crash in between leaves
// whole records past the header count at worst, which the header repair fixes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/os_file.h"
#include "io/status.h"
#include "table/dbf_header.h"
#include "table/file_locks.h"
#include "table/index_maintainer.h"
#include "table/memo_file.h"
#include "table/read_cache.h"

namespace dbase {

struct TableOptions {
  ShareMode share = ShareMode::denyNone;
  bool readOnly = false;
  LockWait lockWait;
  std::function<CivilDate()> today;  // date written into the header; null: the local date
  // Bound on the node blocks the table's production index keeps in memory
  // (filled only as blocks are used). A program that walks a big tag again
  // and again wants the whole tag to fit.
  size_t indexCacheBytes = 32u << 20;
  // A technician's setting: write tables even where the folder's file
  // system cannot be relied on to share them (io/folder_file_system.h).
  bool allowUnsafeSharing = false;
};

// What the file looks like next to what its header says (for checks and repair).
struct FileFacts {
  uint32_t count = 0;  // the header's record count the rest was measured against
  long long fileSize = 0;
  uint64_t expectedSize = 0;   // header length + count * record length (without the end mark)
  uint32_t recordsInFile = 0;  // whole records present after the header
  bool partialRecord = false;  // a cut-off record follows the whole ones
  bool endMark = false;        // 0x1A right after the last counted record
};

class Table {
 public:
  static Status open(const std::string& path, const TableOptions& options, std::unique_ptr<Table>& out);
  // Creates the table (and its memo file when a field needs one) and opens it.
  static Status create(const std::string& path, std::vector<FieldDesc> fields, bool overwrite,
                       const TableOptions& options, std::unique_ptr<Table>& out);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& path() const { return path_; }
  const std::string& memoPath() const { return memoPath_; }
  const TableHeader& header() const { return header_; }
  const std::vector<FieldDesc>& fields() const { return header_.fields; }
  int fieldIndex(std::string_view name) const;  // 0-based, -1 when absent
  uint16_t recordLength() const { return header_.recordLength; }
  bool writable() const { return file_.writable(); }
  std::vector<uint8_t> blankRecord() const;

  // The record count in the file's header now (other processes may append);
  // the last count known when the header cannot be read.
  uint32_t recordCount();
  // The same, or ioError when the header cannot be read.
  Status readRecordCount(uint32_t& count);
  // Count and file length as one moment shows them: taken under a shared
  // header lock, so an append under way elsewhere (record written, count
  // not yet) is never mistaken for records past the count. What it reports
  // past the count was left by a writer that stopped.
  FileFacts facts();
  // The same without the header lock, for a caller that holds a lock which
  // keeps appenders out already (the index's read hold: appenders take the
  // index lock before they write). Locks go table first, index second, so
  // such a caller must not wait for the table's.
  FileFacts factsWithoutLock();

  // Fills record (resized to the record length). recordUnreadable when the
  // record is cut off or beyond the file end; record then holds what there
  // was, blank-padded.
  Status readRecord(uint32_t recNo, std::vector<uint8_t>& record);
  // Many records in one go, for a caller that needs a scattered set of
  // them (a tag's records, a chunk at a time): `recNos` ascending, repeats
  // allowed; the k-th record goes to `out` at k * recordLength() (room for
  // all of them). Records near each other in the file come in one large
  // read, straight into `out` when they follow each other, and wide gaps
  // are skipped, so the set costs a few reads instead of one per record,
  // whatever the read run holds. Each record holds what readRecord leaves;
  // `failed` is told the place and status of each one whose status is not ok.
  using RecordFailure = std::function<void(size_t place, Status status)>;
  void readRecords(std::span<const uint32_t> recNos, uint8_t* out, const RecordFailure& failed);
  // ok when a write could go ahead now (writable, file length matching the
  // header): lets a caller refuse before it stores memos for a record.
  Status checkWritable();
  Status writeRecord(uint32_t recNo, std::span<const uint8_t> record);
  Status appendRecord(std::span<const uint8_t> record, uint32_t& recNo);
  Status setDeleted(uint32_t recNo, bool deleted);
  // Writes buffered records, the header count and date, and buffered memos
  // (sole writer only; ok at once otherwise).
  Status flush();
  // flush(), then waits until the table and memo files are on the disk.
  Status sync();
  // Starts writing what was written to the table and memo files on to the
  // disk, without waiting (see OsFile::startWriteback).
  void startWriteback();

  // Bulk appends: a run of appendRecord (and writeMemo) calls that counts as
  // one change, all or nothing (a file imported, a table copied). Only for
  // a table opened for writing with deny all (locked otherwise): nobody else
  // can read the records before the commit. The count is raised once, at
  // the commit, after the records and memos are on the disk; until then
  // the bulk's first record is kept out of the file, so that its slot still
  // starts with the end-of-file mark (or a hole) and no recovery by a later
  // writer takes in records of a bulk that stopped half way. The index
  // maintainers are told (IndexMaintainer::bulkBegun ...): the production
  // index defers its tags and builds them at the commit, where a key a
  // unique tag holds twice refuses the bulk.
  // Reads through this Table see the bulk's records as they are added.
  Status beginBulkAppend();
  // Makes the bulk's records durable and counted. On failure the table is
  // put back as it was (and the failure returned). indexError with the
  // records counted: the index could not clear its mark (it says it needs a
  // rebuild, which the next writer does).
  Status commitBulkAppend();
  // Puts the table back as it was before beginBulkAppend (closing the table
  // in the middle of a bulk does the same). ok when the files were put back;
  // otherwise the records past the count are left for the next writer to
  // cut off.
  Status abortBulkAppend();
  bool inBulkAppend() const { return bulk_ != nullptr; }

  // The memo of a memo-type field of record; empty text for a blank pointer.
  Status readMemo(std::span<const uint8_t> record, const FieldDesc& field, std::string& text) const;
  // Stores text in the memo file; block 0 (no write) for empty text.
  Status writeMemo(std::string_view text, uint32_t& block);
  // ok, noMemoFile, or badHeader (the memo file's header is unusable); ok for tables without memo fields.
  Status memoStatus() const { return memoStatus_; }
  const MemoFile& memoFile() const { return memo_; }

  // The header's production-index byte and each field's "tag of this field" byte.
  Status writeIndexFlags(bool productionIndex, const std::vector<bool>& fieldTagged);

  void addIndexMaintainer(IndexMaintainer* maintainer);
  void removeIndexMaintainer(IndexMaintainer* maintainer);

  // Read optimisation for long runs of reads (a list filled in index
  // order): while on, records come from large blocks of the file kept in
  // memory and the record count is the one read when it was turned on, so
  // the run makes no system call per record. Other processes' changes show
  // once it is turned off or on again. Every write of this opener reads
  // afresh and starts the kept blocks over. `capacityBytes` bounds the
  // memory (a run in record order needs little, one in index order as much
  // of the file as can be kept).
  static constexpr size_t kReadCacheBytes = 64u << 20;
  void setReadCache(bool on, size_t capacityBytes = kReadCacheBytes);
  bool readCacheOn() const { return readCacheOn_; }
  // In a read run, starts fetching a record that will be read soon.
  void prefetchRecord(uint32_t recNo);

  // True when another opener holds this table open too.
  bool openedElsewhere() const;
  const TableOptions& options() const { return options_; }

 private:
  Table() = default;
  Status load();
  uint64_t recordOffset(uint32_t recNo) const;
  Status checkLength(uint32_t count) const;
  Status readCount(uint32_t& count) const;
  Status writeDateAndCount(uint32_t count);
  Status writeDate();
  CivilDate today() const;
  // write makes the change; undo puts back what write or a failed index update left.
  Status notify(const RecordChange& change, const std::function<Status()>& write, const std::function<Status()>& undo);
  Status appendShared(std::span<const uint8_t> record, uint32_t& recNo);
  // Puts right, under the exclusive append and header locks, what a writer
  // that stopped half way left at the end of the file; count is the header's.
  Status recoverTail(uint32_t& count);
  // The same for a caller that holds no table lock yet (a rewrite that found
  // the length and the count at odds).
  Status recoverTailUnlocked();
  // Under a shared header lock: ok when the length fits the count, after a
  // recovery when it did not.
  Status checkSharedLength();
  // On a network folder: what was written reaches the server before the
  // caller lets go of its locks.
  void syncBeforeUnlock();
  Status appendSole(std::span<const uint8_t> record, uint32_t& recNo);
  // Whether the bytes of recNo (of `count` records) are in the file itself,
  // not held in memory or missing: those readRecords reads in its spans.
  bool recordInFile(uint32_t recNo, uint32_t count) const;
  // readRecords' work on recNos[first, last), which lie in one span of the file.
  void readSpan(std::span<const uint32_t> recNos, size_t first, size_t last, uint8_t* out,
                std::vector<uint8_t>& staging, const RecordFailure& failed);
  // recNos[first, last) through readRecord, each with its own outcome.
  void readOneByOne(std::span<const uint32_t> recNos, size_t first, size_t last, uint8_t* out,
                    const RecordFailure& failed);
  // Tells every maintainer that the bulk ended.
  Status endBulkForMaintainers(bool committed);
  Status checkSoleLength();
  Status flushRecords();

  std::string path_;
  std::string memoPath_;
  TableOptions options_;
  OsFile file_;
  TableHeader header_;
  MemoFile memo_;
  Status memoStatus_ = Status::ok;
  std::vector<IndexMaintainer*> maintainers_;

  // Sole writer state (see the top of this file).
  static constexpr size_t kBufferLimit = 256 * 1024;
  bool soleWriter_ = false;
  bool syncBeforeUnlock_ = false;
  bool lengthChecked_ = false;  // the file length matched the count once; nobody else changes it
  uint32_t onDisk_ = 0;         // records written to the file; pending_ holds the ones after
  std::vector<uint8_t> pending_;
  bool headerDirty_ = false;  // count or date not yet written

  // A bulk append under way (see beginBulkAppend).
  struct Bulk {
    uint32_t startCount = 0;      // the count before it
    long long startSize = 0;      // the table file's length before it
    uint8_t startPrefix[8] = {};  // version, date and count as they were
    std::vector<uint8_t> head;    // its first record, kept out of the file until the commit
    bool headWritten = false;     // the commit wrote the first record over the byte below
    uint8_t byteAtHead = 0;       // what lay where the first record goes (the end mark, if any)
    bool countWritten = false;    // the commit wrote the new count (an undo writes the old one back)
  };
  std::unique_ptr<Bulk> bulk_;
  // Whether recNo is the bulk's first record, held in memory.
  bool heldHead(uint32_t recNo) const {
    return bulk_ && recNo == bulk_->startCount + 1 && !bulk_->head.empty();
  }

  std::unique_ptr<ReadCache> readCache_;  // kept between runs for its memory
  bool readCacheOn_ = false;
  size_t readCacheBytes_ = 0;
  class ReadCachePause;
};

// True when a process holds the table at path open through this engine.
// Fails safe: false only when the file could be opened and no such holder exists.
bool tableOpenedElsewhere(const std::string& path);

}  // namespace dbase
